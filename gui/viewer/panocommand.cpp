/*
 * Builds a panorama from the linked images in gCurPano and opens it as a temporary result.
 * makePano checks that there are enough members, recordTempPano asks for the options, renders,
 * finishes the canvas and writes the file, and openTempResult then shows it. The dialog's answer
 * travels in two ways: as flags returned by panoDialogOK and through the global gConfirmResponse,
 * which makePano reads afterwards to tell Clear from a failure. The canvas and the view linked
 * into it share pixels, and each exit has to release whichever of them are still held.
 */
#include "panocommand.h"

#include <algorithm>
#include <string>

#include <wx/filename.h>

#include "bv_events.h"
#include "dialoghost.h"
#include "dmessage.h"
#include "guiops.h"
#include "imgreader.h"
#include "main.h"
#include "panomatte.h"
#include "panooptions.h"
#include "picache.h"
#include "pmainw.h"
#include "ppano.h"
#include "quorvex.h"
#include "tempresult.h"
#include "viewerport.h"

namespace {

// Fields a panorama does not share with its members.
const PDBFieldID kClearedFields[] = {PDBFtitle,  PDBFalbum,   PDBFposition, PDBFcaption,
                                     PDBFxangle, PDBFyangle,  PDBFview,     PDBFquality,
                                     PDBFcrop,   PDBFredeye,  PDBFspotexp};
// Fields the panorama takes from its first member.
const PDBFieldID kFirstMemberFields[] = {PDBFcapdate, PDBFgmtdate, PDBFlatitude, PDBFlongitude,
                                         PDBFaltitude};

int panoProgress(const char* message, int percent) { return reportProgress(message, percent); }

int fieldOf(const DBRecord& r, PDBFieldID id)
{
    // Looks the id up in the record's own layout, as a member need not use the standard one that
    // the result has.
    return DBFieldID::XlateID(r.GetFieldInfo(), &PDBFInfo, id);
}

DBRecordList memberList()
{
    // The list takes its layout from the first member, so there must be at least one.
    DBRecordList list(gCurPano->GetMember(0).GetFieldInfo());
    for (int i = 0; i < gCurPano->GetNMembers(); i++)
        list.NewRecord() = gCurPano->GetMember(i);
    return list;
}

// A float field scaled in place, where present.
void scaleField(DBRecord* r, PDBFieldID id, float factor)
{
    const DBField& f = PDBgetField(*r, id);
    if (f.GetNV() > 0)
        r->SetField(id, f.GetFloat(0) * factor);
}

void describePano(DBRecord* result, int width, int height, int pct)
{
    result->Init(&PDBFInfo, false);
    const int n = gCurPano->GetNMembers();
    result->FillFrom(gCurPano->GetMember(0));
    // Starts from the first member and narrows with each further one, so the result keeps what the
    // members have in common.
    for (int i = 1; i < n; i++)
        *result &= gCurPano->GetMember(i);
    for (PDBFieldID id : kClearedFields)
        result->ClearField(id);
    const DBRecord& first = gCurPano->GetMember(0);
    for (PDBFieldID id : kFirstMemberFields) {
        // Cleared first, so that a value the first member lacks stays empty instead of surviving
        // from the merge above.
        result->ClearField(id);
        const int f = fieldOf(first, id);
        if (first.GetField(f))
            result->SetField(id, *first.GetField(f));
    }
    result->SetField(PDBFxsize, width);
    result->SetField(PDBFysize, height);
    if (gCurPano->GetStoNits() > 0)
        result->SetField(PDBFstonits, gCurPano->GetStoNits());
    // Fewer pixels over the same scene mean a lower density: at 50 percent 300 becomes 150.
    if (pct != 100) {
        scaleField(result, PDBFxdensity, pct / 100.0f);
        scaleField(result, PDBFydensity, pct / 100.0f);
    }
    std::string history = std::string(gName) + " created panorama from";
    for (int i = 0; i < n; i++) {
        const DBField& file = PDBgetField(gCurPano->GetMember(i), PDBFfile);
        if (file.GetNV() > 0)
            history += std::string(" '") + file.GetString(0) + "'";
    }
    result->SetField(PDBFhistory, history.c_str());
}

// The first member's newest folder, else the temporary folder.
std::string panoFolder()
{
    const DBField& loc = PDBgetField(gCurPano->GetMember(0), PDBFlocation);
    if (loc.GetNV() > 0 && *loc.GetString(0))
        return loc.GetString(0);
    return std::string(wxFileName::GetTempDir().utf8_str());
}

// Whether the build may go on after a large build's report.
bool goOn(bool large, const char* text, int percent)
{
    // A small build reports nothing here and always goes on; for a large one a zero from
    // reportProgress stops it.
    return !large || reportProgress(text, percent);
}

// The canvas treatments of the rendered picture (the view), then the border.
void finishCanvas(_ImgStruct* canvas, _ImgStruct* view, ABitMap2* coverage, int flags,
                  int border)
{
    // The colour is chosen from the rendered pixels, so it has to be taken before fillMatte
    // changes them.
    const ImgPixel matte = getMatteColor(view, *coverage, flags & PANO_MATTE_MASK);
    fillMatte(view, *coverage, matte.val.b, !(flags & PANO_FILL));
    // inner needs the view's size, so it is worked out before the view is released. The border is
    // then drawn on the canvas itself.
    const _ImgRect inner = {border, border + view->xres, border, border + view->yres};
    PfreeImage(view);
    addMatteBorder(canvas, inner, matte.val.b);
}

} // namespace

PanoChoices& panoRememberedChoices()
{
    // Lives as long as the program, so the dialog opens with the choices last confirmed; a
    // cancelled dialog does not change them.
    static PanoChoices choices;
    return choices;
}

int64_t& panoLargeBuildPixels()
{
    // Starts at 16,777,216 pixels and is returned by reference, so callers can change it. The test
    // is "more than": a canvas of exactly 4096 by 4096 does not count as large.
    static int64_t pixels = int64_t(1) << 24;
    return pixels;
}

int panoDialogOK(_ImgColorSpace* cs, int* size, int& resolution, wxWindow* parent)
{
    PanoOptions dialog(parent, ID_PANOOPTIONS, "Make Panorama", wxDefaultPosition,
                       wxSize(400, 300), PanoOptions::kStyle);
    dialog.PutFileNames(memberList());
    // CheckPano also fills cs and size for the caller. When it gives a reason against building,
    // the dialog still opens, showing the reason with building disabled.
    if (const char* why = gCurPano->CheckPano(cs, size)) {
        dialog.DisableBuild(why);
        gConfirmResponse = dialog.ShowModal();
        return 0;
    }
    PanoChoices& c = panoRememberedChoices();
    dialog.EnableBuild();
    dialog.Setup(c.resolution, c.matte, c.expand, c.trim, c.fill);
    gConfirmResponse = dialog.ShowModal();
    if (gConfirmResponse != wxID_OK)
        return 0;
    resolution = c.resolution = dialog.resolution();
    c.matte = dialog.matte();
    c.expand = dialog.expand();
    c.trim = dialog.trim();
    c.fill = dialog.fill();
    // The caller takes 0 as "do not build", so a confirmed dialog must yield at least one set bit.
    return c.matte | (c.expand ? PANO_EXPAND : 0) | (c.trim ? PANO_TRIM : 0) |
           (c.fill ? PANO_FILL : 0);
}

bool recordTempPano(DBRecord* result, wxWindow* parent)
{
    _ImgColorSpace cs;
    int size[2] = {0, 0}, pct = 0;
    const int flags = panoDialogOK(&cs, size, pct, parent);
    PanoCanvasGeometry g;
    if (!flags)
        return false;
    if (!panoCanvasGeometry(size[0], size[1], pct, flags & PANO_EXPAND, &g)) {
        dmessagef(DMCinput, __FILE__, __LINE__,
                  "A panorama of %dx%d pixels at %d%% has no pixels: choose a higher resolution",
                  size[0], size[1], pct);
        return false;
    }
    if (!PsizeOK(int(g.width), int(g.height), ImgPixelSize(&cs))) {
        dmessagef(DMCresource, __FILE__, __LINE__,
                  "A panorama of %lldx%lld pixels is too large: choose a lower resolution",
                  (long long)g.width, (long long)g.height);
        return false;
    }
    _ImgStruct canvas = {int(g.width), int(g.height), &cs, 0, nullptr, nullptr};
    if (!PnewImage(&canvas, 0)) {
        dmessagef(DMCmemory, __FILE__, __LINE__,
                  "No memory for a panorama of %dx%d pixels: choose a lower resolution",
                  canvas.xres, canvas.yres);
        return false;
    }
    _ImgStruct view = {0, 0, nullptr, 0, nullptr, nullptr};
    // view is a window onto the canvas at g.picture, so RenderPano draws straight into the canvas
    // and the border area stays outside its reach.
    if (!PlinkSubimage(&view, &canvas, &g.picture)) {
        dmessage(DMCparameter, "PlinkSubimage failed!", __FILE__, __LINE__);
        PfreeImage(&canvas);
        return false;
    }
    ABitMap2 coverage(view.xres, view.yres, false);
    const bool large = g.width * g.height > panoLargeBuildPixels();
    if (!gCurPano->RenderPano(&view, &coverage) || !view.img) {
        PfreeImage(&view);
        PfreeImage(&canvas);
        return false;
    }
    // The corner radius is a twentieth of the shorter side, 50 for a view of 4000 by 1000, and is
    // set before trimPano runs.
    TrimCornerRad = std::min(view.xres, view.yres) / 20;
    if (flags & PANO_TRIM)
        trimPano(&coverage);
    if (!goOn(large, "Filling Matte", 5)) {
        PfreeImage(&view);
        PfreeImage(&canvas);
        return false;
    }
    // finishCanvas releases the view, so from here on only the canvas is left to free.
    finishCanvas(&canvas, &view, &coverage, flags, int(g.border));
    describePano(result, canvas.xres, canvas.yres, pct);
    // Stopping at this report leaves no file behind, because saveTempPano is then not called.
    bool ok = goOn(large, "Writing Temporary Image", 70) && saveTempPano(result, &canvas);
    PfreeImage(&canvas);
    // By now the file exists, so stopping here has to remove it again.
    if (ok && !goOn(large, "Done", 100)) {
        removeResultFile(*result);
        ok = false;
    }
    return ok;
}

bool saveTempPano(DBRecord* result, const _ImgStruct* canvas)
{
    _ImgWriteBuf wb;
    // The write buffer is prepared from the canvas, so the canvas must stay allocated until
    // writeTempResult returns.
    if (!prepareTempWrite(&wb, result, canvas)) {
        dmessage(DMCparameter, "Unsupported TIFF color space", __FILE__, __LINE__);
        return false;
    }
    return writeTempResult(result, &wb, panoFolder(), "panotmp");
}

bool makePano(wxWindow* parent)
{
    if (gCurPano)
        gCurPano->progress = panoProgress;
    if (!gCurPano || gCurPano->GetNMembers() < 2) {
        PContextState* cs = gMain ? gMain->context() : nullptr;
        // Fewer than two selected images end the command without a message. With enough of them
        // the user is told how to link, and OK opens the viewer; the result is false either way,
        // as nothing was built.
        if (!cs || cs->TotalSelected() < 2)
            return false;
        gConfirmResponse = asker().AskMessage(
            "Panorama", "Link images by corresponding features using 'Pano Orig' and 'Pano Dest'",
            QB_OK | QB_CANCEL);
        if (gConfirmResponse == QB_ANSWER_OK && gImager)
            gImager->OpenImager(-1);
        return false;
    }
    ProgressRun run("Make Panorama");
    DBRecord rec;
    if (!recordTempPano(&rec, parent)) {
        // Clear in the options dialog builds nothing and asks for nothing.
        if (gConfirmResponse == wxID_CLEAR)
            return false;
        return run.Fail("The panorama could not be built.");
    }
    // run.Fail is reached only when the result could not be opened.
    return openTempResult(rec, "makePano", resultSaveName(gCurPano->GetMember(0), "pano")) ||
           run.Fail("The panorama could not be shown.");
}

bool ViewerPort::makePano(ParentWindow from)
{
    // The leading :: picks the free function; without it this method would call itself.
    if (from != PARENT_VIEWER || !frame)
        return ::makePano(MainFrameWindow());
    // Its boxes stay over the viewer the user works in.
    AskOverViewer overViewer;
    return ::makePano(frame.get());
}
