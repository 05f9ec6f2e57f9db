// The day in the viewer: a double click opens four pictures, the user
// steps round them, zooms, brightens the HDR one with the wheel, looks at
// it in false colour with the legend and the histogram, crops one JPEG and
// removes red-eye from another, saves the crop as TIFF and the brightened
// HDR picture as OpenEXR, merges the bracket into an HDR picture and links
// the three crops into a panorama (both saved), runs a slide show once,
// goes full screen and back. The second session finds the edits stored.
// After the album is made, the keys go where the user looks: Ctrl-L turns
// the picture in the viewer, not the grid's selection; a viewer key works
// after a click on a control; the title line after Cap; an edit of a
// photo the main window does not show is said to be kept only while it is
// open; Ctrl-W in the main window closes the whole viewer.
//
// Needs: the photo folder's records in the catalog and shown in the grid.
// Selects its own records by file name (clicks in the grid). Uses
// IMG_0104.JPG (cropped), IMG_0105.JPG, IMG_0108.JPG (red-eye), sky.hdr,
// BRK_1..3.jpg and PANO_1..3.tif; nothing else should remove them.
// Leaves: the viewer closed; in d.work crop.tif, sky.exr, bracket.exr and
// pano.tif; the grid's selection on whatever the viewer showed last. The
// album steps (36 to 39) need the album of records.h with its captions and
// kInfoFile's title, and leave every record as they found it, the album
// shown.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/tokenzr.h>
#include <wx/uiaction.h>

#include "brevantoria_frame.h"
#include "browser_window.h"
#include "dbsearch.h"
#include "fclegend.h"
#include "fullscreen.h"
#include "gui/day/day.h"
#include "gui/day/records.h"
#include "hdroptions.h"
#include "histogram.h"
#include "imagepanel.h"
#include "mainids.h"
#include "panooptions.h"
#include "pmainw.h"
#include "ppano.h"
#include "quorvex.h"
#include "saveoptions.h"
#include "slideshowoptions.h"
#include "support/tools.h"
#include "support/wxtestapp.h"
#include "viewerids.h"
#include "viewerport.h"

namespace {

// The four pictures of the ring, in the grid's order of clicks.
const std::vector<std::string> kRing = {"IMG_0104.JPG", "IMG_0105.JPG", "IMG_0108.JPG", "sky.hdr"};
const char* const kCropped = "IMG_0104.JPG";
const char* const kRedEye = "IMG_0108.JPG";

// Stored-pixel rectangles: the crop of the 320 by 240 JPEG, the red eye
// (well under 1/25 of the picture; without a pupil in it the picture
// stays as it was), and the panorama's anchors, the same scene points in neighbouring crops
// of the wide scene.
const _ImgRect kCropBand = {60, 260, 40, 200};
const _ImgRect kEyeBand = {50, 78, 100, 125};
_ImgRect AnchorAt(int x, int y)
{
    return _ImgRect{x - 8, x + 8, y - 6, y + 6};
}

// ---- the program's state, as the checks read it

PContext* Catalog()
{
    return gMain ? gMain->catalog() : nullptr;
}

Imager* Viewer()
{
    return TheViewer().Viewer();
}

std::string Text(const DBRecord& rec, PDBFieldID id)
{
    const DBField& f = PDBgetField(rec, id);
    return f.GetNV() > 0 && f.GetString(0) ? f.GetString(0) : "";
}

std::vector<int> Ints(const DBRecord& rec, PDBFieldID id)
{
    const DBField& f = PDBgetField(rec, id);
    std::vector<int> v(f.GetNV());
    if (!v.empty())
        f.Get(v.data(), (int)v.size());
    return v;
}

std::vector<int> Corners(const _ImgRect& r)
{
    return {r.xleft, r.ytop, r.xright, r.ybottom};
}

std::string Show(const std::vector<int>& v)
{
    std::string s;
    for (int x : v)
        s += std::to_string(x) + " ";
    return s;
}

std::string CurrentFile()
{
    Imager* v = Viewer();
    return v && v->CurrRec() ? Text(*v->CurrRec(), PDBFfile) : "";
}

// The current picture is on the screen as it now stands.
bool Drawn()
{
    Imager* v = Viewer();
    PImageRing* ir = v ? v->GetCurrentIR() : nullptr;
    return ir && v->Ready() && v->last_drawn() == ir && !ir->dirty;
}

std::string Message()
{
    return day::MainFrame()->messageLabel()->GetLabelText().utf8_string();
}

wxMenuItem* Item(int id)
{
    return Viewer()->GetMenuBar()->FindItem(id);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The files of the folder whose names begin with prefix.
int FilesStarting(const std::string& folder, const std::string& prefix)
{
    std::string out;
    bvtest::RunTool({"find", folder, "-maxdepth", "1", "-name", prefix + "*"}, &out);
    int n = 0;
    for (char c : out)
        n += c == '\n';
    return n;
}

// Width x height of an image file as ImageMagick's identify reads it.
std::string SizeOf(const std::string& path)
{
    std::string out;
    bvtest::RunTool({"identify-im6.q16hdri", "-format", "%wx%h", path + "[0]"}, &out);
    return out;
}

// ---- input as a person gives it

// Keys go to the window under the pointer and to the focus inside it.
void FocusViewer()
{
    Imager* v = Viewer();
    v->Raise();
    wxWindow* target = v->full_scrn() ? (wxWindow*)v->full_panel() : (wxWindow*)v->panel();
    wxUIActionSimulator sim;
    sim.MouseMove(target->GetScreenRect().GetPosition() + wxPoint(20, 20));
    target->SetFocus();
    day::Settle(5);
}

void ViewerKey(int key, int modifiers = 0)
{
    FocusViewer();
    day::PressKey(key, modifiers);
}

void FocusMain()
{
    Brevantoria_Frame* frame = day::MainFrame();
    frame->Raise();
    wxUIActionSimulator sim;
    sim.MouseMove(frame->grid()->GetScreenRect().GetPosition() + wxPoint(10, 10));
    frame->grid()->SetFocus();
    day::Settle(5);
}

// ---- the grid

// The files selected in the grid, the main frame raised over the viewer.
bool SelectFiles(const std::vector<std::string>& files)
{
    FocusMain();
    if (BrowserWindow::vis_params().geometry.denom == 0)
        day::SendMenu(day::MainFrame(), MID_MEDIUM_THUMBS);
    return day::SelectFiles(files);
}

// A double click on the file's cell, scrolled into view.
bool DoubleClickCell(const std::string& file)
{
    const int i = day::FindShown(file);
    if (!day::Check(i >= 0, file + " is shown") || !day::ScrollToCell(i))
        return false;
    day::DoubleClickAt(day::CellPoint(i));
    return true;
}

// ---- the viewer

// Right arrow until the viewer shows the file.
bool GoTo(const std::string& file)
{
    Imager* v = Viewer();
    if (!day::Check(v && v->IsShown(), "the viewer is open to show " + file))
        return false;
    for (int k = 0; k < v->ImageCount() && CurrentFile() != file; ++k) {
        const int before = v->ImageIndex(nullptr);
        ViewerKey(WXK_RIGHT);
        day::WaitFor([v, before] { return v->ImageIndex(nullptr) != before; }, 400);
    }
    return day::Check(CurrentFile() == file, "the viewer shows " + file + ", not " + CurrentFile()) &&
           day::Check(day::WaitFor(Drawn), file + " is drawn");
}

// A screen pixel covers at most a few stored ones at the zooms used.
bool Near(const _ImgRect& a, const _ImgRect& b)
{
    return std::abs(a.xleft - b.xleft) <= 3 && std::abs(a.xright - b.xright) <= 3 &&
           std::abs(a.ytop - b.ytop) <= 3 && std::abs(a.ybottom - b.ybottom) <= 3;
}

// Stored pixel (x, y) of the current picture on the screen; the picture
// is upright and its render covers the panel.
wxPoint PixelOnScreen(int x, int y)
{
    int tx = 0, ty = 0;
    Viewer()->GetCurrentIR()->MapToDest(&tx, &ty, x, y);
    return Viewer()->panel()->ClientToScreen(wxPoint(tx, ty));
}

// A rubber band dragged over the stored rectangle with the left button;
// answers the selection as the viewer maps it back to stored pixels.
_ImgRect DragBand(const _ImgRect& r)
{
    FocusViewer();
    wxUIActionSimulator sim;
    const wxPoint from = PixelOnScreen(r.xleft, r.ytop), to = PixelOnScreen(r.xright, r.ybottom);
    sim.MouseMove(from);
    day::Settle(3);
    sim.MouseDown();
    day::Settle(3);
    sim.MouseMove((from + to) / 2);
    day::Settle(2);
    // GTK may fold the last motion into the release, which does not move
    // the band: the hand rests at the corner until the band follows it.
    _ImgRect got = {0, 0, 0, 0};
    const auto reached = [&] { return Viewer()->GetCurrentIR()->GetOrigSelection(&got) && Near(got, r); };
    for (int k = 0; k < 5 && !day::WaitFor(reached, 20); ++k) {
        sim.MouseMove(to + wxPoint(1, 1));
        day::Settle(2);
        sim.MouseMove(to);
    }
    sim.MouseUp();
    day::Settle(5);
    const bool shown = day::WaitFor([&got] {
        return Viewer()->panel()->rect_shown() && Viewer()->GetCurrentIR()->GetOrigSelection(&got);
    });
    day::Check(shown, "a rubber band is drawn");
    day::Check(Near(got, r), "the band lies where it was dragged: " + Show(Corners(got)));
    return got;
}

// Answers the toolkit's message boxes at once: GTK runs them in a loop of
// its own, out of the simulator's reach.
class BoxAnswer : public wxModalDialogHook {
public:
    explicit BoxAnswer(int answer) : answer(answer) { Register(); }
    ~BoxAnswer() override { Unregister(); }
    std::vector<std::string> asked;

protected:
    int Enter(wxDialog* dialog) override
    {
        wxMessageDialog* box = dynamic_cast<wxMessageDialog*>(dialog);
        if (!box)
            return wxID_NONE;
        asked.push_back(box->GetMessage().utf8_string());
        return answer;
    }
    void Exit(wxDialog*) override {}

private:
    int answer;
};

void CloseViewer()
{
    Imager* v = Viewer();
    if (!v || !v->IsShown())
        return;
    // An unsaved HDR or panorama result asks whether to save it.
    BoxAnswer unsaved(wxID_NO);
    ViewerKey('w', wxMOD_CONTROL);
    for (const std::string& q : unsaved.asked)
        day::Check(false, "closing the viewer asked \"" + q + "\"");
    day::Check(day::WaitFor([v] { return !v->IsShown(); }), "Ctrl-W closes the viewer");
}

// ---- dialogs

// The viewer's "Save Image" chooser as <shots>/day-<name>.png. GTK
// places and sizes it without telling the toolkit's window, so day::Shot
// cannot find it; the X server knows where it is.
void ShootChooser(const std::string& shots, const std::string& name)
{
    std::string out;
    int x = -1, y = -1, w = 0, h = 0;
    if (bvtest::RunTool({"xdotool", "search", "--onlyvisible", "--name", "^Save Image$",
                         "getwindowgeometry", "--shell"},
                        &out) == 0)
        std::sscanf(out.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &x, &y, &w, &h);
    if (!day::Check(w > 0 && h > 0, "the chooser is on the screen"))
        return;
    const std::string path = shots + "/day-" + name + ".png";
    const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
                             std::to_string(y);
    day::Check(bvtest::RunTool({"import", "-window", "root", "-crop", crop, "+repage", path}) == 0 &&
                   !bvtest::IsBlankImage(path),
               "shot " + name);
}

// The chooser given the path and the filter entry of the suffix, as a
// person picks the entry after typing the name; it takes a path only once
// it has read the folder.
void Choose(wxFileDialog* chooser, const std::string& path, const std::string& suffix)
{
    chooser->SetPath(wxString::FromUTF8(path));
    day::Check(day::WaitFor([&] { return chooser->GetPath().utf8_string() == path; }, 600),
               "the chooser takes " + path);
    wxStringTokenizer entries(chooser->GetWildcard(), "|");
    int index = -1;
    for (int k = 0; entries.HasMoreTokens(); ++k) {
        entries.GetNextToken();
        if (entries.GetNextToken() == "*." + suffix && index < 0)
            index = k;
    }
    if (day::Check(index >= 0, "the chooser offers *." + suffix))
        chooser->SetFilterIndex(index);
    // GTK draws the chooser's folder list a while after it shows.
    day::Settle(40);
}

// File > Save As... in the viewer: Save Options shot and accepted as
// offered, the chooser shot, given the path and the suffix's entry and
// accepted. Answers the options the dialog offered, -1 when it did not
// show.
int SaveAs(const day::Day& d, const std::string& path, const std::string& suffix, const std::string& shot)
{
    int offered = -1, chosen = 0;
    day::WhenShown answer([&](wxDialog* dialog) {
        if (SaveOptions* options = dynamic_cast<SaveOptions*>(dialog)) {
            offered = options->get_save_options();
            day::Shot(dialog, shot + "-options");
            day::ClickOn(dialog->FindWindow(wxID_OK));
        } else if (wxFileDialog* chooser = dynamic_cast<wxFileDialog*>(dialog)) {
            // The toolkit's chooser enters the modal hooks twice.
            if (chosen++ > 0)
                return;
            Choose(chooser, path, suffix);
            ShootChooser(d.shots, shot + "-chooser");
            chooser->EndModal(wxID_OK);
        } else {
            day::Check(false, "unexpected dialog " + dialog->GetTitle().utf8_string());
            dialog->EndModal(wxID_CANCEL);
        }
    });
    day::SendMenu(Viewer(), VID_SAVE_AS);
    day::Check(offered >= 0 && chosen > 0, "Save Options and the chooser showed for " + path);
    day::Check(day::WaitFor([&path] { return Exists(path) && Drawn(); }), path + " written");
    return offered;
}

// ---- session 1

// Four cells selected, the first double-clicked: the viewer opens on it.
void OpenByDoubleClick(day::Day&)
{
    if (!SelectFiles(kRing) || !DoubleClickCell(kRing[0]))
        return;
    if (!day::Check(day::WaitFor([] { return Viewer() && Viewer()->IsShownOnScreen() && Drawn(); }),
                    "a double click opens the viewer"))
        return;
    Imager* v = Viewer();
    day::Check(v->ImageCount() == 4, "the viewer holds the four selected pictures");
    day::Check(CurrentFile() == kRing[0], "it shows the clicked one: " + CurrentFile());
    const std::string title = "Image " + std::to_string(v->ImageIndex(nullptr) + 1) + " (of 4)";
    day::Check(v->GetTitle().utf8_string() == title, "title " + v->GetTitle().utf8_string());
    day::Check(Catalog()->TotalSelected() == 1 && Catalog()->IsSelected(day::FindShown(kRing[0])),
               "the grid keeps only the shown picture selected");
    day::Shot(v, "viewer");
}

// Right and Left step round the ring, wrapping, and the grid follows.
void StepTheRing(day::Day&)
{
    Imager* v = Viewer();
    if (!day::Check(v && v->IsShown(), "the viewer is open"))
        return;
    const int n = v->ImageCount(), start = v->ImageIndex(nullptr);
    const int moves[] = {WXK_RIGHT, WXK_LEFT, WXK_LEFT};
    int want = start;
    for (int key : moves) {
        want = (want + (key == WXK_RIGHT ? 1 : n - 1)) % n;
        ViewerKey(key);
        const bool moved = day::WaitFor([&] { return v->ImageIndex(nullptr) == want && Drawn(); });
        day::Check(moved, "an arrow key steps to picture " + std::to_string(want + 1));
        const std::string title = "Image " + std::to_string(want + 1) + " (of " + std::to_string(n) + ")";
        day::Check(v->GetTitle().utf8_string() == title, "title " + v->GetTitle().utf8_string());
        const int shown = day::FindShown(CurrentFile());
        day::Check(Catalog()->TotalSelected() == 1 && Catalog()->IsSelected(shown),
                   "the grid selects " + CurrentFile());
    }
}

// Enlarge and Reduce from Fit, Actual Size, Fit Screen, by their keys.
void Zoom(day::Day&)
{
    Imager* v = Viewer();
    if (!GoTo(kCropped))
        return;
    wxChoice* choice = dynamic_cast<wxChoice*>(v->FindWindow(VID_ZOOM_CHOICE));
    day::Check(choice->GetSelection() == ZOOM_FIT_INDEX, "a picture opens fitted");
    const double fit = v->GetCurrentIR()->GetZoom(nullptr);
    const int up = Imager::ClosestZoomIndex(fit, 1);
    struct Press {
        int key, modifiers, want;
        const char* what;
    } presses[] = {
        {'[', wxMOD_CONTROL, up, "Ctrl-[ enlarges from Fit"},
        {'[', wxMOD_CONTROL, up == 5 ? 7 : std::min(up + 1, 11), "Ctrl-[ enlarges again"},
        {']', wxMOD_CONTROL, up, "Ctrl-] reduces"},
        {'a', wxMOD_CONTROL | wxMOD_SHIFT, ZOOM_100_INDEX, "Shift-Ctrl-A shows the actual size"},
        {'=', wxMOD_CONTROL, ZOOM_FIT_INDEX, "Ctrl-= fits the picture again"},
    };
    for (const Press& p : presses) {
        ViewerKey(p.key, p.modifiers);
        day::Check(day::WaitFor([&] { return choice->GetSelection() == p.want && Drawn(); }),
                   std::string(p.what) + ": " + choice->GetStringSelection().utf8_string());
        if (p.want == ZOOM_100_INDEX)
            day::Shot(v, "viewer-actual-size");
    }
}

// Three wheel steps over the exposure stepper brighten the HDR picture by
// a stop, applied once after the last step.
void Exposure(day::Day&)
{
    Imager* v = Viewer();
    if (!GoTo("sky.hdr"))
        return;
    wxSpinButton* stepper = dynamic_cast<wxSpinButton*>(v->FindWindow(VID_EXP_STEPPER));
    wxStaticText* value = dynamic_cast<wxStaticText*>(v->FindWindow(VID_EXP_VALUE));
    if (!day::Check(stepper && stepper->IsEnabled(), "the exposure stepper is on for HDR"))
        return;
    const int s0 = stepper->GetValue();
    day::Wheel(stepper->GetScreenRect().GetPosition() + stepper->GetSize() / 2, -3);
    day::Check(day::WaitFor([&] { return stepper->GetValue() == s0 + 3; }, 400),
               "three wheel steps: " + std::to_string(stepper->GetValue() - s0));
    char text[16];
    std::snprintf(text, sizeof text, "%+.1f", (s0 + 3) / 3.0);
    day::Check(value->GetLabel().utf8_string() == text, "the value reads " + value->GetLabel().utf8_string());
    const double want = std::exp2((s0 + 3) / 3.0);
    const bool applied = day::WaitFor([&] {
        double m = 0;
        const int mode = v->GetCurrentIR()->GetExposure(&m);
        return std::fabs(m - want) < 1e-6 * want && !(mode & (PEMauto | PEMlocal)) && Drawn();
    });
    day::Check(applied, "the wheel's exposure is applied");
    day::Shot(v, "viewer-exposure");
}

// Ctrl-N shows false colour with its legend, Ctrl-J the histogram; both
// again hide them.
void FalseColourAndHistogram(day::Day&)
{
    Imager* v = Viewer();
    if (!day::Check(v && v->IsShown() && CurrentFile() == "sky.hdr", "the HDR picture is shown"))
        return;
    ViewerKey('n', wxMOD_CONTROL);
    const bool on = day::WaitFor(
        [v] { return v->GetCurrentIR()->FalseColorIsOn() && gFC && gFC->IsShownOnScreen() && Drawn(); });
    day::Check(on, "Ctrl-N shows false colour and its legend");
    day::Check(Item(VID_FALSE_COLOR)->IsChecked(), "False Color is checked");
    day::Shot(v, "viewer-false-colour");
    if (gFC)
        day::Shot(gFC, "legend");
    ViewerKey('j', wxMOD_CONTROL);
    if (day::Check(day::WaitFor([] { return gHistogram && gHistogram->IsShownOnScreen(); }),
                   "Ctrl-J shows the histogram"))
        day::Shot(gHistogram, "histogram");
    ViewerKey('j', wxMOD_CONTROL);
    day::Check(day::WaitFor([] { return !gHistogram->IsShown(); }), "Ctrl-J hides the histogram");
    ViewerKey('n', wxMOD_CONTROL);
    day::Check(day::WaitFor([v] { return !v->GetCurrentIR()->FalseColorIsOn() && !gFC->IsShown(); }),
               "Ctrl-N ends false colour and hides the legend");
}

// A band dragged over one JPEG and Ctrl-S crops it; a small band over
// another and Apply > Red Eye removes red-eye there.
void CropAndRedEye(day::Day&)
{
    Imager* v = Viewer();
    if (!GoTo(kCropped))
        return;
    const _ImgRect crop = DragBand(kCropBand);
    day::Check(Item(VID_CROP)->IsEnabled(), "Crop is offered for the band");
    ViewerKey('s', wxMOD_CONTROL);
    const std::vector<int> want = Corners(crop);
    day::Check(day::WaitFor([&] { return Ints(Catalog()->Display()[day::FindShown(kCropped)], PDBFcrop) == want; }),
               "Ctrl-S stores the crop " + Show(want));
    day::Check(day::MessageShows("Cropped 1 record"), "echo: " + Message());
    day::Check(Item(VID_CROP)->GetItemLabel() == "Crop Undo\tCtrl-S", "Crop offers its undo");
    day::WaitFor(Drawn);
    day::Shot(v, "viewer-cropped");

    if (!GoTo(kRedEye))
        return;
    const _ImgRect eye = DragBand(kEyeBand);
    day::Check(Item(VID_RED_EYE)->IsEnabled(), "Red Eye is offered for a small band");
    day::SendMenu(v, VID_RED_EYE);
    const std::vector<int> eyes = Corners(eye);
    day::Check(day::WaitFor([&] { return Ints(Catalog()->Display()[day::FindShown(kRedEye)], PDBFredeye) == eyes; }),
               "the red-eye region is stored " + Show(eyes));
    day::Check(day::MessageShows("Removed red-eye in 1 record"), "echo: " + Message());
    day::WaitFor(Drawn);
    day::Shot(v, "viewer-red-eye");
}

// The crop saved as TIFF with the crop applied; the brightened HDR picture
// saved as OpenEXR in high dynamic range with the exposure baked in.
void SaveTiffAndExr(day::Day& d)
{
    Imager* v = Viewer();
    if (!GoTo(kCropped))
        return;
    const std::vector<int> crop = Ints(Catalog()->Display()[day::FindShown(kCropped)], PDBFcrop);
    const int offered = SaveAs(d, d.work + "/crop.tif", "tif", "save-tiff");
    day::Check(offered == SOB_ORIENT_CROP, "the crop is applied as offered: " + std::to_string(offered));
    day::Check(CurrentFile() == "crop.tif", "the viewer shows the saved file: " + CurrentFile());
    if (crop.size() == 4) {
        const std::string size = std::to_string(crop[2] - crop[0]) + "x" + std::to_string(crop[3] - crop[1]);
        day::Check(SizeOf(d.work + "/crop.tif") == size, "crop.tif is " + SizeOf(d.work + "/crop.tif"));
    }
    if (!GoTo("sky.hdr"))
        return;
    const int hdr = SaveAs(d, d.work + "/sky.exr", "exr", "save-exr");
    day::Check((hdr & SOB_HDR) != 0, "high dynamic range is offered and kept");
    day::Check(CurrentFile() == "sky.exr", "the viewer shows the saved file: " + CurrentFile());
    std::string header;
    day::Check(bvtest::RunTool({"exrheader", d.work + "/sky.exr"}, &header) == 0 &&
                   header.find("(0 0) - (199 149)") != std::string::npos,
               "sky.exr is a 200 by 150 OpenEXR file");
    double m = 0;
    v->GetCurrentIR()->GetExposure(&m);
    day::Check(m == 1, "the multiplier now lives in the pixels: " + std::to_string(m));
}

// File > Make HDR...: the options shot and accepted; a question about the
// camera response, should the bracket not give one, accepted.
bool AskForHdr()
{
    int options = 0;
    day::WhenShown answer([&options](wxDialog* dialog) {
        if (dynamic_cast<HDROptions*>(dialog)) {
            ++options;
            day::Shot(dialog, "hdr-options");
            day::ClickOn(dialog->FindWindow(wxID_OK));
        } else if (!dynamic_cast<wxMessageDialog*>(dialog)) {
            day::Check(false, "unexpected dialog " + dialog->GetTitle().utf8_string());
            dialog->EndModal(wxID_CANCEL);
        }
    });
    BoxAnswer boxes(wxID_OK);
    day::SendMenu(day::MainFrame(), MID_MAKE_HDR);
    for (const std::string& q : boxes.asked)
        std::fprintf(stderr, "day: the HDR command asked \"%s\"\n", q.c_str());
    return day::Check(options == 1, "the HDR options showed");
}

// The bracket selected in the grid, File > Make HDR...: the options shown
// and accepted; the temporary result in the viewer saved as OpenEXR.
void MakeHdr(day::Day& d)
{
    CloseViewer();
    if (!SelectFiles({"BRK_1.jpg", "BRK_2.jpg", "BRK_3.jpg"}))
        return;
    if (!AskForHdr())
        return;
    const bool shown = day::WaitFor([] {
        return Viewer() && Viewer()->IsShownOnScreen() && CurrentFile().rfind("hdrtmp", 0) == 0 && Drawn();
    });
    if (!day::Check(shown, "the merged picture opens in the viewer: " + CurrentFile()))
        return;
    day::Check(FilesStarting(d.photos, "hdrtmp") == 1, "its temporary file lies by the bracket");
    day::Shot(Viewer(), "viewer-hdr");
    SaveAs(d, d.work + "/bracket.exr", "exr", "save-hdr");
    day::Check(FilesStarting(d.photos, "hdrtmp") == 0, "saving removed the temporary file");
    day::Check(SizeOf(d.work + "/bracket.exr") == "320x240", "bracket.exr is 320x240");
}

// One anchor: the band dragged over the file's picture and the Apply item.
bool Anchor(const std::string& file, const _ImgRect& band, int id)
{
    if (!GoTo(file))
        return false;
    DragBand(band);
    const bool offered = day::Check(Item(id)->IsEnabled(), file + ": the panorama item is offered");
    day::SendMenu(Viewer(), id);
    day::Settle(5);
    return offered;
}

// File > Make Panorama... in the viewer: the options shown, the
// resolution taken to full by the End key, shot and Build clicked.
bool BuildPanorama()
{
    int built = 0;
    day::WhenShown answer([&built](wxDialog* dialog) {
        PanoOptions* options = dynamic_cast<PanoOptions*>(dialog);
        if (!day::Check(options != nullptr, "the panorama options"))
            return dialog->EndModal(wxID_CANCEL);
        ++built;
        day::ClickOn(dialog->FindWindow(ID_PANO_RESOLUTION));
        day::PressKey(WXK_END);
        day::Check(options->resolution() == 100, "End takes the resolution to full");
        day::Shot(dialog, "pano-options");
        day::ClickOn(dialog->FindWindow(wxID_OK));
    });
    day::SendMenu(Viewer(), ID_MAKE_PANORAMA);
    return day::Check(built == 1, "the panorama options showed");
}

// The three crops opened with Ctrl-O, linked crop to crop with Pano Orig
// and Pano Dest, built at full resolution and saved as TIFF.
void MakePanorama(day::Day& d)
{
    CloseViewer();
    const std::vector<std::string> crops = {"PANO_1.tif", "PANO_2.tif", "PANO_3.tif"};
    if (!SelectFiles(crops))
        return;
    FocusMain();
    day::PressKey('o', wxMOD_CONTROL);
    if (!day::Check(day::WaitFor([] { return Viewer() && Viewer()->IsShown() && Viewer()->ImageCount() == 3; }),
                    "Ctrl-O opens the three crops"))
        return;
    const bool linked = Anchor(crops[0], AnchorAt(210, 120), VID_PANO_ORIG) &&
                        Anchor(crops[1], AnchorAt(50, 120), VID_PANO_DEST) &&
                        Anchor(crops[1], AnchorAt(210, 100), VID_PANO_ORIG) &&
                        Anchor(crops[2], AnchorAt(50, 100), VID_PANO_DEST);
    PPanorama* pano = CurrentPanorama();
    if (!day::Check(linked && pano->GetNMembers() == 3 && !pano->CheckPano(),
                    "the three crops are joined"))
        return;
    if (!BuildPanorama())
        return;
    if (!day::Check(day::WaitFor([] { return CurrentFile().rfind("panotmp", 0) == 0 && Drawn(); }),
                    "the panorama opens in the viewer: " + CurrentFile()))
        return;
    day::Shot(Viewer(), "viewer-panorama");
    SaveAs(d, d.work + "/pano.tif", "tif", "save-pano");
    day::Check(FilesStarting(d.photos, "panotmp") == 0, "saving removed the temporary file");
    day::Check(SizeOf(d.work + "/pano.tif") == "560x240", "pano.tif is " + SizeOf(d.work + "/pano.tif"));
}

// Ctrl-K: the options shown, the interval taken down to 1 s by the Down
// key, shot and accepted.
bool StartShow()
{
    int asked = 0;
    day::WhenShown answer([&asked](wxDialog* dialog) {
        SlideShowOptions* options = dynamic_cast<SlideShowOptions*>(dialog);
        if (!day::Check(options != nullptr, "the slide show options"))
            return dialog->EndModal(wxID_CANCEL);
        ++asked;
        // Into the number, left of the spin control's own - and + buttons.
        wxWindow* interval = options->interval_ctrl();
        day::ClickAt(interval->GetScreenRect().GetPosition() + wxPoint(8, interval->GetSize().y / 2));
        day::PressKey(WXK_DOWN);
        day::Check(day::WaitFor([options] { return options->interval() == 1; }, 200),
                   "Down takes the interval to 1 s");
        day::Shot(dialog, "slideshow-options");
        day::ClickOn(dialog->FindWindow(wxID_OK));
    });
    ViewerKey('k', wxMOD_CONTROL);
    return day::Check(asked == 1 && Viewer()->is_show_running(), "Ctrl-K starts the show");
}

// Ctrl-K with one-second slides in order, once: every picture shows in
// ring order and the show ends on the last.
void SlideShow(day::Day&)
{
    Imager* v = Viewer();
    if (!day::Check(v && v->IsShown() && v->ImageCount() >= 2, "a ring to show"))
        return;
    if (!StartShow())
        return;
    std::vector<int> seen;
    const bool ended = day::WaitFor(
        [&] {
            const int now = v->ImageIndex(nullptr);
            if (Drawn() && (seen.empty() || seen.back() != now)) {
                seen.push_back(now);
                if (seen.size() == 2)
                    day::Shot(v, "slideshow");
            }
            return !v->is_show_running();
        },
        6000);
    std::vector<int> order;
    for (int i = 0; i < v->ImageCount(); ++i)
        order.push_back(i);
    day::Check(ended, "the show ends by itself");
    day::Check(seen == order, "the show went round the ring once: " + Show(seen));
}

// F11 fills the screen with the picture; Escape comes back; Ctrl-W closes.
void FullScreen(day::Day&)
{
    Imager* v = Viewer();
    if (!day::Check(v && v->IsShown(), "the viewer is open"))
        return;
    ViewerKey(WXK_F11);
    const bool full = day::WaitFor([v] {
        return v->full_scrn() && v->IsFullScreen() && v->full_panel()->IsShownOnScreen() &&
               v->last_drawn() == v->GetCurrentIR();
    });
    day::Check(full, "F11 goes full screen");
    day::Check(!v->panel()->IsShown(), "the image panel gives way");
    day::Shot(v, "full-screen");
    ViewerKey(WXK_ESCAPE);
    day::Check(day::WaitFor([v] { return !v->full_scrn() && !v->IsFullScreen() && Drawn(); }),
               "Escape leaves full screen");
    day::Check(v->panel()->IsShown() && v->FindWindow(VID_ZOOM_CHOICE)->IsShownOnScreen(),
               "the panel and the control bar are back");
    day::Shot(v, "viewer-back");
    CloseViewer();
}

// ---- session 2

// The catalog's record of the file, or false.
bool CatalogRecord(const std::string& file, DBRecord* out)
{
    DBSearch search(Catalog()->GetDB());
    DBRecord term(Catalog()->GetDB()->GetHeader());
    term.SetField(PDBFfile, file.c_str());
    search.AddSelector(term);
    search.Reset();
    return search.FindRecords(out, 1) == 1;
}

// The crop and the red-eye region are in the catalog, the saved files are
// whole, and the cropped picture opens cropped.
void EditsStayed(day::Day& d)
{
    if (!day::Check(Catalog() && Catalog()->Ready(), "the catalog is open again"))
        return;
    DBRecord cropped(Catalog()->GetDB()->GetHeader()), eye(Catalog()->GetDB()->GetHeader());
    std::vector<int> crop;
    if (day::Check(CatalogRecord(kCropped, &cropped), "the cropped record is in the catalog"))
        crop = Ints(cropped, PDBFcrop);
    day::Check(crop.size() == 4 && std::abs(crop[2] - crop[0] - 200) <= 6 && std::abs(crop[3] - crop[1] - 160) <= 6,
               "the crop stayed: " + Show(crop));
    if (day::Check(CatalogRecord(kRedEye, &eye), "the red-eye record is in the catalog"))
        day::Check(Ints(eye, PDBFredeye).size() == 4, "the red-eye region stayed: " + Show(Ints(eye, PDBFredeye)));
    for (const char* name : {"crop.tif", "sky.exr", "bracket.exr", "pano.tif"})
        day::Check(!SizeOf(d.work + "/" + name).empty(), std::string(name) + " is a whole image file");
    day::Check(FilesStarting(d.photos, "hdrtmp") + FilesStarting(d.photos, "panotmp") == 0,
               "no temporary HDR or panorama file is left");
    if (day::FindShown(kCropped) < 0 && !day::ShowPhotoFolder(d))
        return;
    if (!SelectFiles({kCropped}) || !DoubleClickCell(kCropped))
        return;
    if (!day::Check(day::WaitFor([] { return Viewer() && Viewer()->IsShownOnScreen() && Drawn(); }),
                    "the cropped picture opens"))
        return;
    day::Check(Item(VID_CROP)->GetItemLabel() == "Crop Undo\tCtrl-S", "its crop can be undone");
    day::Shot(Viewer(), "viewer-again");
    CloseViewer();
}

// ---- session 1, with the album

// The record's turn in degrees; none stored reads 0.
int Turn(const DBRecord& rec)
{
    const std::vector<int> v = Ints(rec, PDBForient);
    return v.empty() ? 0 : v[0];
}

int Turn(const std::string& file)
{
    const int i = day::FindShown(file);
    return i >= 0 ? Turn(Catalog()->Display()[i]) : -1;
}

// The album shown in the main window, brought over the viewer for it.
bool ShowAlbum()
{
    dayrec::FrontFrame();
    return dayrec::LoadValue(3, MID_ALBUM_LIST, dayrec::kAlbum);
}

// The album's first two photos open, the first shown, from a double click.
bool OpenAlbumPair()
{
    const std::string a = dayrec::kAlbumOrder[0].file, b = dayrec::kAlbumOrder[1].file;
    if (!ShowAlbum() || !SelectFiles({a, b}) ||
        !DoubleClickCell(a))
        return false;
    return day::Check(day::WaitFor([] { return Viewer() && Viewer()->IsShownOnScreen() && Drawn(); }),
                      "the album's pair opens") &&
           day::Check(CurrentFile() == a, "the viewer shows " + a + ": " + CurrentFile());
}

// The user clicks a control of the viewer's bar, which keeps the focus.
void ClickControl(int id)
{
    Imager* v = Viewer();
    v->Raise();
    day::ClickOn(v->FindWindow(id));
    day::Settle(5);
}

// Ctrl-L in the viewer turns the picture on screen after another photo
// was clicked in the main window; Ctrl-Z undoes it. Viewer keys work
// after a click on the Cap toggle and on the image stepper.
void KeysWhereTheUserLooks(day::Day&)
{
    if (!OpenAlbumPair())
        return;
    const std::string a = dayrec::kAlbumOrder[0].file, b = dayrec::kAlbumOrder[1].file;
    const int aBefore = Turn(a), bBefore = Turn(b);
    if (!SelectFiles({b}))
        return;
    ViewerKey('l', wxMOD_CONTROL);
    day::Check(day::WaitFor([&] { return Turn(a) != aBefore && Drawn(); }),
               "Ctrl-L turns " + a + ", shown in the viewer: " + std::to_string(Turn(a)));
    day::Check(Turn(b) == bBefore, "the grid's selection " + b + " stays: " + std::to_string(Turn(b)));
    day::Check(Turn(*Viewer()->CurrRec()) == Turn(a), "the viewer shows the turn");
    day::Check(day::MessageShows("Reoriented 1 record"), "echo: " + Message());
    day::Shot(Viewer(), "viewer-ctrl-l");
    ViewerKey('z', wxMOD_CONTROL);
    day::Check(day::WaitFor([&] { return Turn(a) == aBefore && Drawn(); }),
               "Ctrl-Z undoes the turn: " + std::to_string(Turn(a)));

    wxChoice* zoom = dynamic_cast<wxChoice*>(Viewer()->FindWindow(VID_ZOOM_CHOICE));
    for (int id : {VID_CAP_TOGGLE, VID_IMAGE_STEPPER}) {
        ClickControl(id);
        const std::string where = id == VID_CAP_TOGGLE ? "Cap" : "the image stepper";
        day::Check(wxWindow::FindFocus() == Viewer()->FindWindow(id), where + " has the focus");
        day::PressKey('a', wxMOD_CONTROL | wxMOD_SHIFT);
        day::Check(day::WaitFor([&] { return zoom->GetSelection() == ZOOM_100_INDEX && Drawn(); }),
                   "Shift-Ctrl-A after a click on " + where + ": " + zoom->GetStringSelection().utf8_string());
        day::PressKey('=', wxMOD_CONTROL);
        day::Check(day::WaitFor([&] { return zoom->GetSelection() == ZOOM_FIT_INDEX && Drawn(); }),
                   "Ctrl-= after a click on " + where);
    }
    CloseViewer();
}

wxTextCtrl* TitleField()
{
    return dynamic_cast<wxTextCtrl*>(Viewer()->FindWindow(VID_TITLE_TEXT));
}

bool Toggled(int id)
{
    return dynamic_cast<wxToggleButton*>(Viewer()->FindWindow(id))->GetValue();
}

// The title typed into the viewer's line and the focus taken away; true
// when the catalog's record then holds it.
bool TypeTitle(const std::string& file, const std::string& title)
{
    day::TypeInto(TitleField(), title);
    FocusViewer();
    return day::WaitFor([&] { return Text(Catalog()->Display()[day::FindShown(file)], PDBFtitle) == title; });
}

// Cap used on the titled photo in the album; the same photo opened from
// the folder shows its title with Title on, and a title typed there is
// stored (and typed back).
void TitleAfterCap(day::Day& d)
{
    const std::string file = dayrec::kInfoFile;
    if (!ShowAlbum() || !SelectFiles({file}) || !DoubleClickCell(file) ||
        !day::Check(day::WaitFor([] { return Viewer() && Viewer()->IsShownOnScreen() && Drawn(); }),
                    file + " opens from the album"))
        return;
    if (!Toggled(VID_CAP_TOGGLE))
        ClickControl(VID_CAP_TOGGLE);
    day::Check(Toggled(VID_CAP_TOGGLE) && !Toggled(VID_TITLE_TOGGLE), "Cap is on");
    day::Check(TitleField()->GetValue().utf8_string() == dayrec::kAlbumOrder[1].caption,
               "the line shows the caption: " + TitleField()->GetValue().utf8_string());
    CloseViewer();
    if (!day::ShowPhotoFolder(d) || !SelectFiles({file}) || !DoubleClickCell(file) ||
        !day::Check(day::WaitFor([] { return Viewer() && Viewer()->IsShownOnScreen() && Drawn(); }),
                    file + " opens from the folder"))
        return;
    day::Check(TitleField()->GetValue().utf8_string() == dayrec::kInfoTitle,
               "the line shows the title: \"" + TitleField()->GetValue().utf8_string() + "\"");
    day::Check(Toggled(VID_TITLE_TOGGLE) && !Toggled(VID_CAP_TOGGLE), "Title is on, Cap off");
    day::Check(!Viewer()->FindWindow(VID_CAP_TOGGLE)->IsEnabled(), "Cap is not offered");
    day::Check(TypeTitle(file, "Nets on the quay"), "the typed title is stored");
    day::Check(day::MessageShows("Titled 1 record"), "echo: " + Message());
    day::Shot(Viewer(), "viewer-title-after-cap");
    day::Check(TypeTitle(file, dayrec::kInfoTitle), "the title is typed back");
}

// The photo open from the folder, the main window showing the album that
// does not hold it: a turn is applied to the picture and the user is told
// it is kept only while the image is open; the catalog keeps none.
void EditNotStoredIsSaid(day::Day&)
{
    const std::string file = "IMG_0105.JPG";
    if (!SelectFiles({file}) || !DoubleClickCell(file) ||
        !day::Check(day::WaitFor([] { return Viewer() && Viewer()->IsShownOnScreen() && Drawn(); }),
                    file + " opens"))
        return;
    const int stored = Turn(file);
    if (!ShowAlbum() ||
        !day::Check(day::FindShown(file) < 0 && CurrentFile() == file, "the main window no longer shows " + file))
        return;
    const std::string told = PrivateEditText().utf8_string();
    ViewerKey('r', wxMOD_CONTROL);
    Imager* v = Viewer();
    day::Check(day::WaitFor([&] { return Turn(*v->CurrRec()) != stored && Drawn(); }),
               "Ctrl-R turns the picture");
    day::Check(v->status() == PrivateEditStatus(), "the viewer says: " + v->status().utf8_string());
    day::Check(day::MessageShows(told), "the main window says: " + Message());
    day::Shot(v, "viewer-edit-not-stored");
    DBRecord rec(Catalog()->GetDB()->GetHeader());
    day::Check(CatalogRecord(file, &rec) && Turn(rec) == stored, "the catalog keeps no turn");
    CloseViewer();
}

// Two photos of the album open, a title typed for the first; Ctrl-W in
// the main window stores the title, closes both and hides the viewer;
// Ctrl-Z there takes the title away again.
void CloseImageClosesTheViewer(day::Day&)
{
    if (!OpenAlbumPair())
        return;
    const std::string a = dayrec::kAlbumOrder[0].file;
    const std::string before = Text(Catalog()->Display()[day::FindShown(a)], PDBFtitle);
    day::TypeInto(TitleField(), "Boats before sunrise");
    Imager* v = Viewer();
    dayrec::FrontFrame();
    FocusMain();
    day::PressKey('w', wxMOD_CONTROL);
    day::Check(day::WaitFor([v] { return !v->IsShown(); }), "Ctrl-W in the main window hides the viewer");
    day::Check(v->ImageCount() == 0, "both images closed: " + std::to_string(v->ImageCount()));
    day::Check(Text(Catalog()->Display()[day::FindShown(a)], PDBFtitle) == "Boats before sunrise",
               "the typed title is stored");
    day::Check(!day::MainFrame()->GetMenuBar()->IsEnabled(ID_CLOSE_IMAGE), "Close Image is off");
    day::Shot(day::MainFrame(), "main-after-close-image");
    FocusMain();
    day::PressKey('z', wxMOD_CONTROL);
    day::Check(day::WaitFor([&] { return Text(Catalog()->Display()[day::FindShown(a)], PDBFtitle) == before; }),
               "Ctrl-Z takes the title back");
}

const day::DayStep open(1, 20, "viewer: double click", OpenByDoubleClick);
const day::DayStep ring(1, 21, "viewer: step the ring", StepTheRing);
const day::DayStep zoom(1, 22, "viewer: zoom", Zoom);
const day::DayStep exposure(1, 23, "viewer: exposure by the wheel", Exposure);
const day::DayStep falseColour(1, 24, "viewer: false colour and histogram", FalseColourAndHistogram);
const day::DayStep edits(1, 25, "viewer: crop and red-eye", CropAndRedEye);
const day::DayStep save(1, 26, "viewer: save TIFF and OpenEXR", SaveTiffAndExr);
const day::DayStep hdr(1, 27, "viewer: HDR from the bracket", MakeHdr);
const day::DayStep panorama(1, 28, "viewer: panorama", MakePanorama);
const day::DayStep show(1, 29, "viewer: slide show and full screen", [](day::Day& d) {
    SlideShow(d);
    FullScreen(d);
});
const day::DayStep keys(1, 36, "viewer: keys where the user looks", KeysWhereTheUserLooks);
const day::DayStep titleAfterCap(1, 37, "viewer: the title after Cap", TitleAfterCap);
const day::DayStep notStored(1, 38, "viewer: an edit not stored is said", EditNotStoredIsSaid);
const day::DayStep closeImage(1, 39, "viewer: Close Image in the main window", CloseImageClosesTheViewer);
const day::DayStep stayed(2, 120, "viewer: the edits stayed", EditsStayed);

} // namespace
