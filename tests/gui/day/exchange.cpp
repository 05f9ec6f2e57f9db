// The day's exchange steps: the album's images exported, a web album
// written and opened in a browser, records and the catalog exported and
// imported back, three images printed with their captions and an index
// sheet printed, both to PostScript rendered by gs, and both preview
// frames; the next morning, what they left on disk.
//
// Needs: the catalog of the photo folder and an album of at least three
// pictures with captions (the first album of the album list is used;
// without one the steps work on the first three pictures shown, without
// captions). Each step shows the album and selects its records itself,
// through the album list, the grid and Select All's key. Leaves: the album
// shown, the catalog unchanged, the print data printing to a PostScript
// file, everything written under <work>/exchange.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/generic/prntdlgg.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>
#include <wx/prntbase.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/testing.h>

#include "app/dialogcheck.h"
#include "brevantoria_frame.h"
#include "browser_window.h"
#include "exportoptions.h"
#include "gui/day/day.h"
#include "mainids.h"
#include "pmainw.h"
#include "printindexdlg.h"
#include "printoptions.h"
#include "printoptionsdlg.h"
#include "quorvex.h"
#include "support/expectdialogs.h"
#include "support/printharness.h"
#include "support/tools.h"
#include "weboptions.h"

namespace {

using day::Check;
using day::Day;

// ---- answering the dialogs of one command

// The save and open choosers take a path only once they have read its
// folder: the answer waits for that. The chooser may come from a click
// inside another dialog's loop while the toolkit is already yielding, so
// the wait runs the event loop's own rounds.
class PickFile : public wxExpectModalBase<wxFileDialog, PickFile> {
public:
    explicit PickFile(const std::string& path) : path(wxString::FromUTF8(path.c_str())) {}

protected:
    int OnInvoked(wxFileDialog* chooser) const override
    {
        chooser->SetPath(path);
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        for (int round = 0; round < 300 && chooser->GetPath() != path; ++round)
            if (!loop || loop->DispatchTimeout(10) < 0)
                day::Settle(1);
        Check(chooser->GetPath() == path, "the chooser \"" + chooser->GetMessage().utf8_string() +
                                              "\" takes " + path.utf8_string());
        return wxID_OK;
    }

private:
    wxString path;
};

// Answers the dialogs of one command in the order they come: the
// choosers by the toolkit's testing expectations, without showing them;
// the program's own dialogs and the print dialog shown for real and
// answered from inside their modal loop by the step's act. A dialog out
// of turn is cancelled and fails a check.
class Answers : public wxModalDialogHook {
public:
    explicit Answers(const std::string& command) : command(command) { Register(); }
    ~Answers() override
    {
        Unregister();
        Check(next == entries.size(), command + ": " + std::to_string(entries.size() - next) +
                                          " expected dialog(s) never shown");
    }

    template <class E>
    Answers& Expect(const E& expectation)
    {
        entries.push_back({std::make_shared<E>(expectation), nullptr});
        return *this;
    }
    template <class T>
    Answers& Show(std::function<void(T*)> act)
    {
        entries.push_back({nullptr, [act](wxDialog* dialog) {
                               T* shown = dynamic_cast<T*>(dialog);
                               if (shown)
                                   dialog->CallAfter([act, shown] {
                                       day::WaitFor([shown] { return shown->IsShownOnScreen(); },
                                                    400);
                                       act(shown);
                                   });
                               return shown != nullptr;
                           }});
        return *this;
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        if (next < entries.size()) {
            const Entry& e = entries[next];
            if (e.expect) {
                const int answer = e.expect->Invoke(dialog);
                if (answer != wxID_NONE) {
                    ++next;
                    return answer;
                }
            } else if (e.drive(dialog)) {
                ++next;
                bvtest::CancelWhenUnanswered(dialog, 30000,
                                             command + ": \"" + dialog->GetTitle().utf8_string() +
                                                 "\" was never answered");
                return wxID_NONE;
            }
        }
        Check(false, command + ": dialog \"" + dialog->GetTitle().utf8_string() + "\" out of turn");
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}

private:
    struct Entry {
        std::shared_ptr<const wxModalExpectation> expect;
        std::function<bool(wxDialog*)> drive;
    };
    std::string command;
    std::vector<Entry> entries;
    size_t next = 0;
};

// Clicks the dialog's button or box of id, as a person does.
void ClickItem(wxWindow* dialog, int id)
{
    wxWindow* item = dialog->FindWindow(id);
    if (Check(item != nullptr, "no control " + std::to_string(id) + " in \"" +
                                   dialog->GetLabel().utf8_string() + "\""))
        day::ClickOn(item);
}

// Clicks the box when it is not yet as wanted; the toolkit's animation of
// the box is given its rounds, so a shot after it shows the new state.
void SetBox(wxCheckBox* box, bool on)
{
    if (!Check(box != nullptr, "a box to set") || box->GetValue() == on)
        return;
    day::ClickOn(box);
    Check(day::WaitFor([box, on] { return box->GetValue() == on; }, 100),
          "box \"" + box->GetLabel().utf8_string() + "\" set by a click");
    day::Settle(40);
}

void Tick(wxCheckBox* box)
{
    SetBox(box, true);
}

// The album caption boxes are off and disabled while no album shows.
void TickIfEnabled(wxCheckBox* box)
{
    if (box && box->IsEnabled())
        Tick(box);
}

// Clicks the middle of entry n of a radio box.
void ClickRadio(wxRadioBox* box, int n)
{
    const wxSize size = box->GetClientSize();
    wxRect entry;
    for (int y = 0; y < size.y; y += 2)
        for (int x = 0; x < size.x; x += 2)
            if (box->GetItemFromPoint(box->ClientToScreen(wxPoint(x, y))) == n)
                entry.Union(wxRect(x, y, 1, 1));
    if (Check(!entry.IsEmpty(), "entry " + std::to_string(n) + " of \"" +
                                    box->GetLabel().utf8_string() + "\" found"))
        day::ClickAt(box->ClientToScreen(entry.GetPosition() + entry.GetSize() / 2));
    day::Settle(40);
}

// The generic print dialog sent to a PostScript file: "Print to File"
// ticked, every page, OK; the chooser for the file comes after it.
void PrintToFile(wxGenericPrintDialog* dialog, const std::string& shot)
{
    Tick(dynamic_cast<wxCheckBox*>(dialog->FindWindow(wxPRINTID_PRINTTOFILE)));
    auto* range = dynamic_cast<wxRadioBox*>(dialog->FindWindow(wxPRINTID_RANGE));
    if (Check(range != nullptr, "the print dialog's range") && range->GetSelection() != 0)
        ClickRadio(range, 0);
    Check(range && range->GetSelection() == 0, "all pages chosen by a click");
    if (!shot.empty())
        day::Shot(dialog, shot);
    ClickItem(dialog, wxID_OK);
}

// ---- the main window as a person uses it

PMainWindow& Main()
{
    return *gMain;
}

std::string Leaf(const DBRecord& r)
{
    const DBField& f = PDBgetField(r, PDBFfile);
    const char* s = f.GetNV() > 0 ? f.GetString(0) : nullptr;
    return s ? s : "";
}

std::vector<std::string> ShownFiles()
{
    std::vector<std::string> names;
    const DBRecordList& shown = Main().context()->Display();
    for (int i = 0; i < shown.GetSize(); ++i)
        names.push_back(Leaf(shown[i]));
    return names;
}

std::string MessageLine()
{
    return day::MainFrame()->messageLabel()->GetLabel().utf8_string();
}

// Waits for the message line's "<verb> <n> records".
bool Echoed(const std::string& verb, int n)
{
    const std::string text = verb + " " + std::to_string(n) + " records";
    return day::WaitFor([&text] { return MessageLine() == text; }, 500);
}

// The point of a list box inside entry; false when it is not visible.
bool EntryPoint(wxListBox* box, int entry, wxPoint* at)
{
    const wxSize size = box->GetClientSize();
    for (int y = 1; y < size.y; y += 2)
        if (box->HitTest(wxPoint(size.x / 3, y)) == entry) {
            *at = box->ClientToScreen(wxPoint(size.x / 3, y + 3));
            return true;
        }
    return false;
}

// The album captions of the selected records.
std::vector<std::string> SelectedCaptions()
{
    std::vector<std::string> captions;
    const PContextState* state = Main().context();
    for (int i = 0; state->NextSelected(&i); ++i) {
        std::vector<char> buffer;
        const CaptionSource source = CaptionSourceOf(state->Display()[i], &buffer);
        if (source.albumCaption && source.albumCaption[0])
            captions.push_back(source.albumCaption);
    }
    return captions;
}

// What the steps work on: the first album of the album list, shown by a
// double click, all of it; before any album exists (a day run without the
// record steps) the first three pictures of the display the earlier steps
// left. Shown in the grid view.
struct Work {
    bool album = false;
    std::vector<std::string> files;
};

bool ShowAlbum(wxListBox* box)
{
    wxPoint at;
    if (!Check(EntryPoint(box, 0, &at), "the first album is visible in its list"))
        return false;
    day::DoubleClickAt(at);
    return Check(day::WaitFor([] { return Main().album()[0] != '\0' &&
                                          Main().context()->Display().GetSize() > 0; }),
                 "album \"" + box->GetString(0).utf8_string() + "\" shown");
}

bool ShowWork(Work* work)
{
    Brevantoria_Frame* frame = day::MainFrame();
    wxNotebook* book = frame->notebook();
    for (size_t p = 0; p < book->GetPageCount(); ++p)
        if (book->GetPage(p)->GetId() == MID_ALBUM_PAGE)
            day::ClickTab(book, p);
    auto* box = dynamic_cast<wxListBox*>(frame->FindWindow(MID_ALBUM_LIST));
    if (!Check(box != nullptr, "the album list"))
        return false;
    work->album = box->GetCount() > 0;
    if (work->album && !ShowAlbum(box))
        return false;
    if (!work->album)
        std::fprintf(stderr, "day: no album yet: the exchange works on the display as left\n");
    if (!frame->grid()->IsShown()) {
        day::SendMenu(frame, MID_MEDIUM_THUMBS);
        day::WaitFor([frame] { return frame->grid()->IsShownOnScreen(); }, 200);
    }
    work->files = ShownFiles();
    if (!work->album)
        work->files.resize(std::min<size_t>(3, work->files.size()));
    return Check(!work->files.empty(), "pictures to work on");
}

// Selects the work's files: the whole album by Select All's key, else by
// clicks in the grid.
bool SelectWork(const Work& work)
{
    if (!work.album)
        return day::SelectFiles(work.files);
    day::PressKey('A', wxMOD_CONTROL);
    const int n = int(work.files.size());
    return Check(day::WaitFor([n] { return Main().context()->TotalSelected() == n; }, 200),
                 "Select All by its key");
}

// The first n files of the work.
std::vector<std::string> First(const Work& work, size_t n)
{
    std::vector<std::string> names = work.files;
    names.resize(std::min(n, names.size()));
    return names;
}

// ---- files

std::string Folder(const Day& d, const std::string& name)
{
    const std::string base = d.work + "/exchange";
    mkdir(base.c_str(), 0755);
    const std::string dir = base + "/" + name;
    mkdir(dir.c_str(), 0755);
    return dir;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The pages of a PostScript file, by its page comments.
int Pages(const std::string& ps)
{
    return int(Count(ps, "\n%%Page: "));
}

// Width and height of an image file by ImageMagick; 0 x 0 when unreadable.
wxSize ImageSize(const std::string& path)
{
    std::string out;
    int w = 0, h = 0;
    if (bvtest::RunTool({"identify", "-format", "%w %h", path + "[0]"}, &out) == 0)
        std::sscanf(out.c_str(), "%d %d", &w, &h);
    return wxSize(w, h);
}

// The pages of a PostScript file rendered by gs as day-<name>-<page>.png
// for the contact sheet, on the program's paper (US Letter: the file
// names it only in a comment, which gs does not read); the number of
// pages rendered.
int RenderPostScript(const Day& d, const std::string& ps, const std::string& name)
{
    const std::string pattern = d.shots + "/day-" + name + "-%d.png";
    std::string err;
    const int rc = bvtest::RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                    "-sDEVICE=png16m", "-r60", "-sPAPERSIZE=letter", "-dFIXEDMEDIA",
                                    "-sOutputFile=" + pattern, ps},
                                   nullptr, &err);
    Check(rc == 0, "gs renders " + ps + ": " + err);
    int pages = 0;
    while (Exists(d.shots + "/day-" + name + "-" + std::to_string(pages + 1) + ".png"))
        ++pages;
    return pages;
}

// ---- session 1

void ExportAlbumImages(Day& d)
{
    Work work;
    if (!ShowWork(&work) || !SelectWork(work))
        return;
    day::Shot(day::MainFrame(), "exchange-album");
    const int n = int(work.files.size());
    const std::string out = Folder(d, "images");
    {
        Answers answers("Export Images");
        answers.Expect(wxExpectModal<wxDirDialog>(wxString::FromUTF8(out.c_str())))
            .Show<ImageExportOptions>([](ImageExportOptions* dialog) {
                day::Shot(dialog, "export-options");
                Check(dialog->imgSize() == 256, "exports start at 256 pixels");
                ClickItem(dialog, wxID_OK);
            });
        day::SendMenu(day::MainFrame(), MID_EXPORT_IMAGES);
    }
    Check(Echoed("Exported", n), "export says what it did: " + MessageLine());
    for (const std::string& name : work.files) {
        const size_t dot = name.rfind('.');
        const std::string file = out + "/" + name.substr(0, dot) + ".jpg";
        const wxSize size = ImageSize(file);
        Check(size.x > 0 && std::max(size.x, size.y) <= 256,
              "exported " + file + " is a JPEG within 256 pixels: " + std::to_string(size.x) +
                  "x" + std::to_string(size.y));
    }
}

// The browser's view and DOM of the page: one picture per record, each
// file name and album caption on it.
void CheckWebPage(const Day& d, const std::string& page, const std::vector<std::string>& files,
                  const std::vector<std::string>& captions)
{
    const std::string url = "file://" + page;
    std::string err;
    const std::string shot = d.shots + "/day-web-page.png";
    Check(bvtest::RunTool({"chromium-headless-shell", "--no-sandbox", "--hide-scrollbars",
                           "--window-size=1000,1200", "--screenshot=" + shot, url},
                          nullptr, &err) == 0 &&
              Exists(shot),
          "the browser shoots the web album: " + err);
    std::string dom;
    Check(bvtest::RunTool({"chromium-headless-shell", "--no-sandbox", "--dump-dom", url}, &dom,
                          &err) == 0,
          "the browser reads the web album: " + err);
    Check(Count(dom, "<img ") == files.size(),
          "one picture per record on the page: " + std::to_string(Count(dom, "<img ")));
    for (const std::string& name : files)
        Check(dom.find(name) != std::string::npos, "the page names " + name);
    for (const std::string& caption : captions)
        Check(dom.find(caption) != std::string::npos, "the page shows caption \"" + caption + "\"");
    size_t missing = 0;
    for (size_t at = dom.find("src=\""); at != std::string::npos; at = dom.find("src=\"", at + 1)) {
        const size_t end = dom.find('"', at + 5);
        missing += !Exists(page.substr(0, page.rfind('/') + 1) + dom.substr(at + 5, end - at - 5));
    }
    Check(missing == 0, std::to_string(missing) + " pictures of the page missing");
}

void WriteWebAlbum(Day& d)
{
    Work work;
    if (!ShowWork(&work) || !SelectWork(work))
        return;
    const int n = int(work.files.size());
    const std::string page = Folder(d, "web") + "/album.html";
    {
        Answers answers("Web page");
        answers.Expect(PickFile(page)).Show<WebExportOptions>([](WebExportOptions* dialog) {
            for (int id : {int(ID_WEB_TITLE), ID_WEB_TITLE + 1})
                TickIfEnabled(dynamic_cast<wxCheckBox*>(dialog->FindWindow(id)));
            day::Shot(dialog, "web-options");
            ClickItem(dialog, wxID_OK);
        });
        day::SendMenu(day::MainFrame(), MID_EXPORT_WEB_PAGE);
    }
    Check(Echoed("Exported", n), "the web page says what it did: " + MessageLine());
    if (Check(Exists(page), "web album written"))
        CheckWebPage(d, page, work.files, SelectedCaptions());
}

// Imports path through File > Import Records... and its chooser.
void Import(const std::string& path)
{
    Answers answers("Import Records");
    answers.Expect(PickFile(path));
    day::SendMenu(day::MainFrame(), MID_IMPORT_RECORDS);
}

void ExportAndImportRecords(Day& d)
{
    Work work;
    if (!ShowWork(&work))
        return;
    const std::vector<std::string> chosen = First(work, 3);
    if (!day::SelectFiles(chosen))
        return;
    const std::string dir = Folder(d, "records");
    const std::string records = dir + "/records.txt", catalog = dir + "/catalog.txt";
    {
        Answers answers("Export Records");
        answers.Expect(PickFile(records));
        day::SendMenu(day::MainFrame(), MID_EXPORT_RECORDS);
    }
    Check(Lines(records).size() == chosen.size() + 1,
          "records file: a header and one line per selected record");
    const long total = Main().catalog()->GetDB()->TotalRecords();
    {
        Answers answers("Export Catalog");
        answers.Expect(PickFile(catalog));
        day::SendMenu(day::MainFrame(), MID_EXPORT_CATALOG);
    }
    Check(long(Lines(catalog).size()) == total + 1,
          "catalog file: a header and one line per catalog record");

    Import(records);
    std::vector<std::string> back = ShownFiles(), want = chosen;
    std::sort(back.begin(), back.end());
    std::sort(want.begin(), want.end());
    Check(back == want && std::strcmp(Main().context()->GetSource(), "*EX") == 0,
          "the records read back are those exported");
    day::Shot(day::MainFrame(), "imported-records");

    Import(catalog);
    Check(Main().context()->Display().GetSize() == total,
          "the catalog read back: " + std::to_string(Main().context()->Display().GetSize()) +
              " of " + std::to_string(total) + " records");
    Check(Main().catalog()->GetDB()->TotalRecords() == total,
          "importing left the catalog as it was");
    day::Shot(day::MainFrame(), "imported-catalog");
}

// The toolkit's PostScript printer puts a landscape page off its sheet (it
// turns the page without moving it back), so the user prints on portrait
// paper: Best Orientation off, the pictures turned to fit.
void PrintWithCaptions(Day& d)
{
    bvtest::UsePostScriptPrinting();
    Work work;
    if (!ShowWork(&work) || !day::SelectFiles(First(work, 3)))
        return;
    const std::vector<std::string> captions = SelectedCaptions();
    const std::string ps = Folder(d, "print") + "/images.ps";
    {
        Answers answers("Print");
        answers
            .Show<PrintOptionsDlg>([](PrintOptionsDlg* dialog) {
                for (int box : {CB_FILENAME, CB_TITLE, CB_CAPTION})
                    TickIfEnabled(dialog->m_captionBoxes[box]);
                SetBox(dialog->m_bestOrient, false);
                day::Shot(dialog, "print-options");
                ClickItem(dialog, wxID_OK);
            })
            .Show<wxGenericPrintDialog>(
                [](wxGenericPrintDialog* dialog) { PrintToFile(dialog, "print-dialog"); })
            .Expect(PickFile(ps));
        day::PressKey('P', wxMOD_CONTROL);
    }
    const std::string text = Read(ps);
    Check(Pages(text) == 3, "three pages printed: " + std::to_string(Pages(text)));
    Check(text.find("%%Orientation: Portrait") != std::string::npos, "printed on portrait paper");
    for (const std::string& caption : captions)
        Check(text.find("(" + caption + ")") != std::string::npos,
              "caption \"" + caption + "\" printed");
    Check(RenderPostScript(d, ps, "print-page") == 3, "gs renders the three printed pages");
}

// Opens a preview through its menu item, answers the dialog before it
// with OK, shoots the preview frame and closes it by its Close button.
template <class Before>
void Preview(const std::string& command, int id, const std::string& shot)
{
    {
        Answers answers(command);
        answers.Show<Before>([](Before* dialog) { ClickItem(dialog, wxID_OK); });
        day::SendMenu(day::MainFrame(), id);
    }
    wxWindow* frame = nullptr;
    if (!Check(day::WaitFor([&frame] { return (frame = day::FindTopLevel("Print Preview")); }, 300),
               command + " opens its frame"))
        return;
    day::Settle(20);
    day::Shot(frame, shot);
    ClickItem(frame, wxID_PREVIEW_CLOSE);
    Check(day::WaitFor([] { return day::FindTopLevel("Print Preview") == nullptr; }, 300),
          command + ": the frame closes");
}

void PreviewPrint(Day&)
{
    Work work;
    if (ShowWork(&work) && day::SelectFiles(First(work, 3)))
        Preview<PrintOptionsDlg>("Print Preview", ID_PRINT_PREVIEW, "print-preview");
}

void PrintIndexSheet(Day& d)
{
    bvtest::UsePostScriptPrinting();
    Work work;
    if (!ShowWork(&work))
        return;
    // The whole album, or the work's pictures of a larger display.
    if (work.album)
        day::SendMenu(day::MainFrame(), MID_SELECT_NONE);
    else if (!SelectWork(work))
        return;
    const std::string ps = Folder(d, "print") + "/index.ps";
    {
        Answers answers("Print Index");
        answers
            .Show<PrintIndex>([](PrintIndex* dialog) {
                day::Shot(dialog, "print-index");
                ClickItem(dialog, wxID_OK);
            })
            .Show<wxGenericPrintDialog>(
                [](wxGenericPrintDialog* dialog) { PrintToFile(dialog, ""); })
            .Expect(PickFile(ps));
        day::PressKey('P', wxMOD_CONTROL | wxMOD_ALT);
    }
    const std::string text = Read(ps);
    Check(Pages(text) == 1, "the index on one page: " + std::to_string(Pages(text)));
    Check(RenderPostScript(d, ps, "index-page") == 1, "gs renders the index page");
}

void PreviewIndexSheet(Day&)
{
    Work work;
    if (ShowWork(&work) && (work.album || SelectWork(work)))
        Preview<PrintIndex>("Print Index Preview", MID_PRINT_INDEX_PREVIEW, "index-preview");
}

// ---- session 2

// The catalog holds the records it was exported with, and what the day
// wrote is still whole.
void ExchangeLeftovers(Day& d)
{
    const std::string dir = d.work + "/exchange";
    const std::vector<std::string> lines = Lines(dir + "/records/catalog.txt");
    if (!Check(lines.size() > 1, "the exported catalog is still there"))
        return;
    Check(Main().catalog()->GetDB()->TotalRecords() == long(lines.size() - 1),
          "the catalog at start-up holds the records it was exported with");
    const std::string page = Read(dir + "/web/album.html");
    Check(Count(page, "<IMG ") > 0, "the web album is still there");
    // The toolkit's PostScript ends with the last page's showpage.
    for (const char* ps : {"/print/images.ps", "/print/index.ps"}) {
        const std::string text = Read(dir + ps);
        const std::string end = "showpage\n";
        const bool whole = text.size() > end.size() &&
                           text.compare(text.size() - end.size(), end.size(), end) == 0;
        Check(whole, std::string("the printed file ") + ps + " is whole");
    }
}

const day::DayStep kExportImages(1, 50, "export the album's images", ExportAlbumImages);
const day::DayStep kWebAlbum(1, 52, "write a web album and open it", WriteWebAlbum);
const day::DayStep kRecords(1, 54, "export records and the catalog, import both",
                            ExportAndImportRecords);
const day::DayStep kPrint(1, 56, "print three images with captions", PrintWithCaptions);
const day::DayStep kPreview(1, 58, "print preview", PreviewPrint);
const day::DayStep kIndex(1, 60, "print an index sheet", PrintIndexSheet);
const day::DayStep kIndexPreview(1, 62, "index sheet preview", PreviewIndexSheet);
const day::DayStep kLeftovers(2, 130, "what the exchange left", ExchangeLeftovers);

} // namespace
