// The day's work on records in the main window: an album made of four
// photos, put in hand order and captioned; title, keywords and a caption
// edited in the Info dialog and the last edit undone; the thumbnail cache
// limit changed in the Preferences dialog; file names and global
// positions copied and read back by xclip; two records cut from the
// catalog, pasted and added again; the damaged JPEG deleted through its
// question; and, before the quit key, a snapshot of what the second
// session must find.
//
// Needs: the catalog open with the photo folder added under one subject
// (the browse steps). Each step selects its records itself, by file name
// through the grid. Leaves: the album "Harbour" in the hand order of
// kAlbumOrder with its captions, DSC_0201.jpg titled with the keyword
// "boats", CUT_0001.JPG deleted, the thumbnail limit at kThumbMegs, and the
// photo folder shown with nothing selected.
#include "gui/day/records.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <csignal>
#include <sstream>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "brevantoria_frame.h"
#include "fieldentry.h"
#include "infodialog.h"
#include "lumicorder.h"
#include "mainids.h"
#include "pdispimg.h"
#include "pmainw.h"
#include "positiondialog.h"
#include "prefdialog.h"
#include "preference.h"
#include "pthumb.h"
#include "questiondialog.h"
#include "quorvex.h"
#include "support/tempfile.h"
#include "textentry.h"

// POSIX leaves the declaration of environ to the program. ReadClipboard hands it to posix_spawnp
// so that xclip inherits this process's environment, DISPLAY included, and talks to the same X
// server.
extern char** environ;

namespace dayrec {

const char* const kAlbum = "Harbour";
// The index is the place in the album, counted from 0. Entry 1 must stay kInfoFile, because
// InfoEdits types its caption and Captions skips it; entry 2 has an empty caption, which Captions
// skips too. The four files must be those MakeAlbum selects.
const Member kAlbumOrder[4] = {{"IMG_0103.JPG", "Boats at dawn"},
                               {"DSC_0201.jpg", "Nets drying on the quay"},
                               {"IMG_0101.JPG", ""},
                               {"IMG_0102.JPG", "The old lighthouse"}};
// Has to name the same file as kAlbumOrder[1]: the Info steps select by this name but compare
// captions with kAlbumOrder[1].caption.
const char* const kInfoFile = "DSC_0201.jpg";
const char* const kInfoTitle = "Harbour at noon";
const char* const kKeptKeyword = "boats";
const char* const kDeletedFile = "CUT_0001.JPG";
// Prefs proves something only while this differs from the limit in force before the step.
const int kThumbMegs = 256;

// Null until the main window exists. The helpers below use the result without a test, so they may
// run only while that window is up.
PContext* Catalog()
{
    return gMain ? gMain->catalog() : nullptr;
}

// A k past the last value and a null string both give "", so a caller can't tell an unset value
// from an empty one. For a field with two values, k = 2 gives "".
std::string Text(const DBRecord& record, int field, int k)
{
    const DBField& f = PDBgetField(record, static_cast<PDBFieldID>(field));
    const char* s = k < f.GetNV() ? f.GetString(k) : nullptr;
    return s ? s : "";
}

// Null values are kept as "" instead of being dropped, so that index k here still matches index k
// in the fields that run parallel to this one, as AlbumPosition and CaptionIn need.
std::vector<std::string> Values(const DBRecord& record, int field)
{
    std::vector<std::string> values;
    const DBField& f = PDBgetField(record, static_cast<PDBFieldID>(field));
    for (int k = 0; k < f.GetNV(); ++k)
        values.push_back(f.GetString(k) ? f.GetString(k) : "");
    return values;
}

std::string Message()
{
    return day::MainFrame()->messageLabel()->GetLabelText().utf8_string();
}

// Turns to the notebook page if needed, finds the row of value, double-clicks it with the mouse
// and waits for the display to follow. Page 2 holds the subjects and page 3 the albums in the
// calls here. False comes back after a failed check, so callers can simply return.
bool LoadValue(int page, int listId, const std::string& value)
{
    wxNotebook* book = day::MainFrame()->notebook();
    if (book->GetSelection() != page)
        day::ClickTab(book, page);
    wxListBox* list = dynamic_cast<wxListBox*>(day::MainFrame()->FindWindow(listId));
    const int item = list ? list->FindString(wxString::FromUTF8(value), true) : wxNOT_FOUND;
    if (!day::Check(item != wxNOT_FOUND, "\"" + value + "\" in the selector list"))
        return false;
    // The row must be scrolled into view and the list given time to redraw before the search
    // below, which looks at visible rows only.
    list->EnsureVisible(item);
    day::Settle(3);
    // Looks for the row by hit-testing down the list in steps of 3 pixels, less than the height of
    // a row. With rows 20 pixels high, the third visible row is first met at y = 40.
    for (int y = 1; y < list->GetClientSize().y; y += 3)
        if (list->HitTest(wxPoint(20, y)) == item) {
            day::DoubleClickAt(list->ClientToScreen(wxPoint(20, y)));
            // The source "*DB" means that catalog records are shown, not a folder. On the album
            // page the album's name must match as well, since records shown before the click could
            // already meet the other two conditions.
            return day::Check(day::WaitFor([value, page] {
                                  PContext* c = Catalog();
                                  return std::string(c->GetSource()) == "*DB" &&
                                         c->Display().GetSize() > 0 &&
                                         (page != 3 || value == c->GetAlbumShown());
                              }),
                              "the records of \"" + value + "\" show");
        }
    return day::Check(false, "\"" + value + "\" has no row to click");
}

Info* OpenInfo(bool byKey)
{
    Brevantoria_Frame* frame = day::MainFrame();
    if (byKey)
        day::PressKey('i', wxMOD_CONTROL);
    else
        day::ClickOn(frame->FindWindow(MID_SHOW_INFO));
    Info* info = nullptr;
    // gInfo is read again at each poll, because the dialog may come into being only after the key
    // or click has been handled. Capturing info by reference is fine: the wait ends before this
    // function returns.
    day::Check(day::WaitFor([&info] {
                   info = dynamic_cast<Info*>(gInfo);
                   return info && info->IsShownOnScreen();
               }),
               byKey ? "Ctrl-I shows the Info dialog" : "the Info button shows the Info dialog");
    return info && info->IsShown() ? info : nullptr;
}

std::string CatalogLines()
{
    std::stringstream text;
    Catalog()->GetDB()->Write(&text, '\t');
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(text, line))
        lines.push_back(line);
    // Sorting makes the text independent of the order in which the database writes its records.
    // Records that were cut and added again, or loaded after a restart, may come in another order
    // and still have to compare equal.
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    return all;
}

namespace {

// Copies the record into the vector passed as data, so that ThumbnailsFound does its lookups after
// the walk through the catalog has ended.
int Collect(DBRecord* record, void* data)
{
    static_cast<std::vector<DBRecord>*>(data)->push_back(*record);
    return 1;
}

} // namespace

int ThumbnailsFound()
{
    std::vector<DBRecord> records;
    Catalog()->GetDB()->ForEachRecord(Collect, &records, nullptr);
    int found = 0;
    for (const DBRecord& r : records) {
        // A fresh record for each lookup, so that nothing found for one photo can remain for the
        // next.
        DBRecord thumb;
        found += gMain->thumbnailer()->FindThumbnail(&thumb, r);
    }
    return found;
}

std::string PrefsText()
{
    std::string recent;
    const char* end = gRecentCatalogs + PREF_RECENT_SIZE;
    // gRecentCatalogs holds strings back to back, each ended by a zero byte, and an empty string
    // ends the list. The bytes "a", 0, "bc", 0, 0 give "a;bc;". strnlen keeps the reads inside the
    // buffer even if the last string fills it without a zero byte; p then passes end and the loop
    // stops.
    for (const char* p = gRecentCatalogs; p < end && *p; p += strnlen(p, end - p) + 1)
        recent += std::string(p, strnlen(p, end - p)) + ";";
    return "RecentCatalog " + recent + "\nShadowCatalog " + gShadowCatalog + "\nStartupOption " +
           std::to_string(gStartupOption) + "\nDisplayExposureFlags " + std::to_string(PEMDefault) +
           "\nMemoryCacheMegs " + std::to_string(Preferences::memoryCacheMegs) +
           "\nThumbnailCacheMegs " + std::to_string(Preferences::thumbCacheMegs) +
           "\nThumbnailCacheDirectory " + Preferences::thumbCacheDir + "\nRecentDirectory " +
           gRecentDirectory + "\n";
}

// A click on the main frame's status bar where no other window covers
// it, so that the keys go to the main window again. Xvfb has no window
// manager to give the clicked window the keyboard: raising it does.
void FrontFrame()
{
    wxWindow* bar = day::MainFrame()->GetStatusBar();
    const wxRect area = bar->GetScreenRect();
    // Tries points along the middle of the bar, 20 pixels apart, and clicks the first free one.
    // Dialogs such as Info may stay open over part of the main window.
    for (int x = area.x + 8; x < area.GetRight(); x += 20) {
        const wxPoint at(x, area.y + area.height / 2);
        bool covered = false;
        // Goes by the outer rectangles of the other top-level windows. Hidden ones don't count:
        // the Info dialog, for one, is hidden and not destroyed when it closes.
        for (wxWindow* w : wxTopLevelWindows)
            covered = covered ||
                      (w != day::MainFrame() && w->IsShown() && w->GetScreenRect().Contains(at));
        if (covered)
            continue;
        day::ClickAt(at);
        day::MainFrame()->Raise();
        day::Settle(5);
        return;
    }
    // Reached only when no tried point was free; nothing has been clicked or raised then.
    day::Check(false, "the main window's status bar is covered");
}

std::string SnapshotPath(const day::Day& d)
{
    return d.home + "/day-snapshot";
}

} // namespace dayrec

namespace {

using namespace dayrec;

Brevantoria_Frame* Frame()
{
    return day::MainFrame();
}

// Used for the texts of failed checks. A semicolon follows the last value too, so {"a", "b"} gives
// "a;b;" and one empty value shows as ";" while no values show as nothing.
std::string Join(const std::vector<std::string>& values)
{
    std::string all;
    for (const std::string& v : values)
        all += v + ";";
    return all;
}

// The files of the display, in display order.
std::vector<std::string> ShownFiles()
{
    std::vector<std::string> files;
    for (int i = 0; i < Catalog()->Display().GetSize(); ++i)
        files.push_back(Text(Catalog()->Display()[i], PDBFfile));
    return files;
}

// The shown record of file; an empty one when it is not shown, so that
// a check fails instead of the step.
const DBRecord& Shown(const std::string& file)
{
    // Static because the function returns a reference, which must outlive the call. The other
    // result refers into the display, so callers ask again after each action instead of keeping
    // it.
    static const DBRecord none;
    const int i = day::FindShown(file);
    return i >= 0 ? Catalog()->Display()[i] : none;
}

// The member's position in the album, or -1.
int AlbumPosition(const DBRecord& r)
{
    // The album, position and caption fields run parallel: value k of each belongs to the same
    // album. With albums {"Quay", "Harbour"} and positions {4, 0}, the match is at k = 1 and the
    // result is 0. An album entry without a position value gives -1, just like a record outside
    // the album.
    const std::vector<std::string> albums = Values(r, PDBFalbum);
    const DBField& positions = PDBgetField(r, PDBFposition);
    for (size_t k = 0; k < albums.size(); ++k)
        if (albums[k] == kAlbum)
            return static_cast<int>(k) < positions.GetNV() ? positions.GetInt(k) : -1;
    return -1;
}

// The text for a record outside the album can't be mistaken for an empty caption, which comes back
// as "".
std::string CaptionIn(const DBRecord& r)
{
    const std::vector<std::string> albums = Values(r, PDBFalbum);
    for (size_t k = 0; k < albums.size(); ++k)
        if (albums[k] == kAlbum)
            return Text(r, PDBFcaption, static_cast<int>(k));
    return "<not in the album>";
}

// Waits a little for what input brings about: keys and clicks reach the
// program through the X server, later under load.
bool Soon(const std::function<bool()>& done)
{
    // Callers drop the result: the checks that follow look at the state themselves and so fail
    // with a text of their own.
    return day::WaitFor(done, 300);
}

// A missing item counts as disabled. CopyTexts therefore checks the enabled state as well, so that
// an item that is not there can't pass.
bool MenuEnabled(int id)
{
    wxMenuItem* item = Frame()->GetMenuBar()->FindItem(id);
    return item && item->IsEnabled();
}

// ---- the album

// Set > Album > Other... names a new album for four photos of the folder;
// a double click in the Album list shows it.
void MakeAlbum(day::Day& d)
{
    // The same four files as in kAlbumOrder but listed in another order; HandOrder does the
    // arranging later.
    const std::vector<std::string> members = {"IMG_0101.JPG", "IMG_0102.JPG", "DSC_0201.jpg",
                                              "IMG_0103.JPG"};
    FrontFrame();
    if (!day::ShowPhotoFolder(d) || !day::SelectFiles(members))
        return;
    // The handler must be in place before the menu command is sent, since the dialog is modal and
    // is answered from inside its own event loop.
    day::WhenShown answer([](wxDialog* dialog) {
        FieldEntry* entry = dynamic_cast<FieldEntry*>(dialog);
        // A dialog of another kind is cancelled after the failed check; left open, it would keep
        // the step from going on.
        if (!day::Check(entry != nullptr, "the album question"))
            return dialog->EndModal(wxID_CANCEL);
        day::TypeInto(entry->valueBox(), kAlbum);
        day::Shot(dialog, "album-question");
        day::ClickOn(dialog->FindWindow(wxID_OK));
    });
    day::SendMenu(Frame(), Frame()->setMenus().album.fID(0));
    day::Check(answer.Shown() == 1, "the album is asked for once");
    day::Check(day::MessageShows("Changed 4 records"), "album echo: " + Message());
    if (!LoadValue(3, MID_ALBUM_LIST, kAlbum))
        return;
    const std::vector<std::string> order = ShownFiles();
    day::Check(order.size() == 4, "the album shows its four photos: " + Join(order));
    // A new album numbers its members from 0 without gaps, and the display follows those numbers:
    // the photo shown first has position 0, the fourth position 3.
    for (size_t i = 0; i < order.size(); ++i)
        day::Check(AlbumPosition(Shown(order[i])) == static_cast<int>(i),
                   order[i] + " at position " + std::to_string(AlbumPosition(Shown(order[i]))));
    day::Settle(20);
    day::Shot(Frame(), "album");
}

// Set > Position... on one photo of the album: the place typed, 1 first.
void MoveTo(const std::string& file, int place)
{
    if (!day::SelectFiles({file}))
        return;
    // The dialog counts from 1 and place from 0, so place 2 is typed as "3".
    const std::string typed = std::to_string(place + 1);
    day::WhenShown answer([typed, place](wxDialog* dialog) {
        PositionDialog* ask = dynamic_cast<PositionDialog*>(dialog);
        if (!day::Check(ask != nullptr, "the position dialog"))
            return dialog->EndModal(wxID_CANCEL);
        day::TypeInto(ask->Field(), typed);
        if (place == 0)
            day::Shot(dialog, "position");
        day::ClickOn(dialog->FindWindow(wxID_OK));
    });
    day::SendMenu(Frame(), MID_SET_POSITION);
    day::Check(answer.Shown() == 1, "the position is asked for once");
    // Looks at the display only. HandOrder checks the positions stored in the records once all
    // moves are done.
    day::Check(day::FindShown(file) == place,
               file + " moved to " + std::to_string(day::FindShown(file)));
}

// The album's photos put in the order of kAlbumOrder one by one: the
// display goes to hand order and the album keeps it.
void HandOrder(day::Day&)
{
    // Positions refer to the album on display, so this step depends on MakeAlbum having left it
    // shown.
    if (!day::Check(Catalog()->GetAlbumShown() == std::string(kAlbum), "the album is shown"))
        return;
    // Three moves are enough: each fills the next place from the front and leaves the earlier ones
    // alone, so the fourth photo ends up last. From 0101, 0102, 0201, 0103 the first move gives
    // 0103, 0101, 0102, 0201, the second 0103, 0201, 0101, 0102, and the third finds 0101 already
    // in place.
    for (int place = 0; place < 3; ++place)
        MoveTo(kAlbumOrder[place].file, place);
    day::Check(Frame()->sortChoice()->GetStringSelection() == "Hand",
               "sorted by " + Frame()->sortChoice()->GetStringSelection().utf8_string());
    for (int i = 0; i < 4; ++i)
        day::Check(day::FindShown(kAlbumOrder[i].file) == i &&
                       AlbumPosition(Shown(kAlbumOrder[i].file)) == i,
                   std::string(kAlbumOrder[i].file) + " kept at " + std::to_string(i) + ": " +
                       Join(ShownFiles()));
}

// Set > Caption (Ctrl-E) on two photos of the album, typed into the
// caption box and saved.
void Captions(day::Day&)
{
    for (const Member& m : kAlbumOrder) {
        // The std::string makes this a comparison of text, not of pointers. Entries 0 and 3
        // remain.
        if (!*m.caption || m.file == std::string(kInfoFile))
            continue;
        if (!day::SelectFiles({m.file}))
            return;
        const std::string caption = m.caption;
        day::WhenShown answer([caption](wxDialog* dialog) {
            wxWindow* box = dialog->FindWindow(ID_TEXTENTRY_TEXT);
            if (!day::Check(dynamic_cast<TextEntry*>(dialog) && box, "the caption box"))
                return dialog->EndModal(wxID_CANCEL);
            day::TypeInto(box, caption);
            if (caption == kAlbumOrder[0].caption)
                day::Shot(dialog, "caption");
            day::ClickOn(dialog->FindWindow(wxID_SAVE));
        });
        day::PressKey('e', wxMOD_CONTROL);
        // The key press travels through the X server, so the dialog may open after PressKey has
        // returned. The steps that use SendMenu check at once.
        Soon([&answer] { return answer.Shown() == 1; });
        day::Check(answer.Shown() == 1, std::string("Ctrl-E asks the caption of ") + m.file);
        day::Check(day::MessageShows("Captioned 1 record"), "caption echo: " + Message());
        day::Check(CaptionIn(Shown(m.file)) == caption,
                   std::string(m.file) + " captioned " + CaptionIn(Shown(m.file)));
    }
}

// ---- the Info dialog

void UndoLastKeyword(Info* info);

// Caption, title and two keywords typed into the Info dialog of one album
// photo, each saved as the user leaves its field, then the last one undone.
void InfoEdits(day::Day&)
{
    if (!day::SelectFiles({kInfoFile}))
        return;
    Info* info = OpenInfo(false);
    if (!info)
        return;
    wxWindow* caption = info->FindWindow(ID_INFO_CAPTION);
    wxWindow* title = info->FindWindow(ID_INFO_TITLE);
    wxComboBox* keywordBox = dynamic_cast<wxComboBox*>(info->FindWindow(ID_INFO_KEYWORD_BOX));
    wxChoice* album = dynamic_cast<wxChoice*>(info->FindWindow(ID_INFO_ALBUM));
    if (!day::Check(caption && title && keywordBox && album, "the Info dialog's fields"))
        return;
    day::Check(album->GetStringSelection() == kAlbum,
               "the album choice shows " + album->GetStringSelection().utf8_string());
    day::TypeInto(caption, kAlbumOrder[1].caption);
    // Typing into the title takes the focus from the caption box, and that is what saves the
    // caption. The title itself is saved by the Tab below, so the caption is checked first.
    day::TypeInto(title, kInfoTitle);
    Soon([] { return CaptionIn(Shown(kInfoFile)) == kAlbumOrder[1].caption; });
    day::Check(CaptionIn(Shown(kInfoFile)) == kAlbumOrder[1].caption,
               "caption saved on leaving it: " + CaptionIn(Shown(kInfoFile)));
    day::PressKey(WXK_TAB);
    Soon([] { return Text(Shown(kInfoFile), PDBFtitle) == kInfoTitle; });
    day::Check(Text(Shown(kInfoFile), PDBFtitle) == kInfoTitle,
               "title saved on Tab: " + Text(Shown(kInfoFile), PDBFtitle));
    day::Check(day::MessageShows("Set Title 1 record"), "title echo: " + Message());
    // The order matters: the undo that follows takes back the latest change, so the keyword meant
    // to stay goes in first and "sea" second.
    for (const char* keyword : {kKeptKeyword, "sea"}) {
        day::TypeInto(keywordBox, keyword);
        day::ClickOn(info->FindWindow(wxID_ADD));
    }
    Soon([] { return Values(Shown(kInfoFile), PDBFkeyword).size() == 2; });
    day::Check(Values(Shown(kInfoFile), PDBFkeyword) ==
                   std::vector<std::string>{kKeptKeyword, "sea"},
               "keywords " + Join(Values(Shown(kInfoFile), PDBFkeyword)));
    day::Check(day::MessageShows("Added Keyword 1 record"), "keyword echo: " + Message());
    day::Shot(info, "info");
    UndoLastKeyword(info);
}

// Ctrl-Z in the main window takes the second keyword back and closes the
// Info dialog; shown again, it holds what stayed.
void UndoLastKeyword(Info* info)
{
    wxMenuItem* undo = Frame()->GetMenuBar()->FindItem(ID_UNDO);
    // The label names the change that Ctrl-Z would take back. It must be the keyword, not the
    // title or caption edited before it.
    day::Check(undo && undo->GetItemLabel().utf8_string() == "Undo Keyword\tCtrl-Z",
               "the Undo item names the keyword: " +
                   (undo ? undo->GetItemLabel().utf8_string() : ""));
    // The click on Add left the keyboard with the Info dialog, and Ctrl-Z has to reach the main
    // window.
    FrontFrame();
    day::PressKey('z', wxMOD_CONTROL);
    day::Check(day::WaitFor([] { return Values(Shown(kInfoFile), PDBFkeyword).size() == 1; }, 200),
               "Ctrl-Z takes the last keyword back: " +
                   Join(Values(Shown(kInfoFile), PDBFkeyword)));
    day::Check(day::MessageShows("Undid Keyword"), "undo echo: " + Message());
    // info is still read after the dialog has closed, which relies on its being hidden and not
    // deleted.
    day::Check(!info->IsShown(), "undo closes the Info dialog");

    // The dialog again, as the records are now.
    if (!day::SelectFiles({kInfoFile}) || !(info = OpenInfo(true)))
        return;
    wxListBox* keywords = dynamic_cast<wxListBox*>(info->FindWindow(ID_INFO_KEYWORD_LIST));
    wxTextCtrl* title = dynamic_cast<wxTextCtrl*>(info->FindWindow(ID_INFO_TITLE));
    wxTextCtrl* caption = dynamic_cast<wxTextCtrl*>(info->FindWindow(ID_INFO_CAPTION));
    // The count is tested before the first string is read, so an empty list fails the check
    // instead of being indexed.
    day::Check(keywords && keywords->GetCount() == 1 && keywords->GetString(0) == kKeptKeyword,
               "the Info dialog lists the kept keyword only");
    day::Check(title && title->GetValue() == kInfoTitle, "the title stays");
    day::Check(caption && caption->GetValue() == kAlbumOrder[1].caption, "the caption stays");
    day::ClickTab(info->notebook(), 1);
    day::Shot(info, "info-file");
    day::ClickTab(info->notebook(), 0);
    day::ClickOn(info->FindWindow(wxID_OK));
    day::Check(day::WaitFor([info] { return !info->IsShown(); }, 200), "OK hides the Info dialog");
}

// ---- preferences

// Edit > Preferences: the thumbnail cache limit typed into its spin box.
void Prefs(day::Day&)
{
    day::WhenShown answer([](wxDialog* dialog) {
        PreferencesDialog* prefs = dynamic_cast<PreferencesDialog*>(dialog);
        if (!day::Check(prefs != nullptr, "the Preferences dialog"))
            return dialog->EndModal(wxID_CANCEL);
        wxSpinCtrl* spin = prefs->thumbSizeSpin;
        // The spin's arrows sit at its right end: click its text.
        day::ClickAt(spin->GetScreenPosition() + wxPoint(12, spin->GetSize().y / 2));
        // Selects the old number so that the typed one replaces it; otherwise the digits would be
        // inserted into it.
        day::PressKey('a', wxMOD_CONTROL);
        wxUIActionSimulator().Text(std::to_string(kThumbMegs).c_str());
        // Leaving the field makes the spin control take the typed text as its value before OK is
        // clicked.
        day::PressKey(WXK_TAB);
        day::Shot(dialog, "preferences");
        day::ClickOn(dialog->FindWindow(wxID_OK));
    });
    day::SendMenu(Frame(), MID_PREFERENCES);
    day::Check(answer.Shown() == 1, "Preferences shown once");
    // Checks the setting in memory. PrefsText puts the same value into the snapshot for the
    // comparison after the restart.
    day::Check(Preferences::thumbCacheMegs == kThumbMegs,
               "thumbnail limit " + std::to_string(Preferences::thumbCacheMegs));
}

// ---- the clipboard

// What xclip reads from the clipboard while our event loop serves it;
// "<failed>" when it could not run.
std::string ReadClipboard()
{
    bvtest::TempDir io;
    const std::string out = io.path() + "/clip";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    // The output goes to a file, so no pipe has to be emptied while the event loop runs.
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char* argv[] = {"xclip", "-o", "-selection", "clipboard", nullptr};
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, "xclip", &files, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    if (!day::Check(spawned == 0, "xclip starts"))
        return "<failed>";
    int status = 0;
    // This process owns the clipboard, so xclip gets its text only while our event loop answers
    // its request. A blocking waitpid would hang both: xclip waiting for the data, and we for
    // xclip. WNOHANG polls between events instead.
    const bool ended =
        day::WaitFor([pid, &status] { return waitpid(pid, &status, WNOHANG) == pid; }, 1000);
    // A child that is still running is killed and then collected, so that no zombie stays behind.
    // Blocking is fine here, because SIGKILL needs no answer from our loop.
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // The status is looked at only when the child ended by itself; after the kill above the check
    // fails whatever it holds.
    const bool ok = day::Check(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0,
                               "xclip reads the clipboard");
    return ok ? bvtest::ReadFile(out) : "<failed>";
}

// Edit > Copy Filenames and Copy Global Positions on three photos that
// carry GPS positions; xclip reads both texts back.
void CopyTexts(day::Day& d)
{
    const std::vector<std::string> files = {"IMG_0100.JPG", "IMG_0103.JPG", "DSC_0200.jpg"};
    FrontFrame();
    // IMG_0101.JPG carries no position, and one such photo in the selection is enough to disable
    // the positions item.
    if (!day::ShowPhotoFolder(d) || !day::SelectFiles({"IMG_0100.JPG", "IMG_0101.JPG"}))
        return;
    day::Check(!MenuEnabled(MID_COPY_POSITIONS),
               "no Copy Global Positions while a photo without one is selected");
    if (!day::SelectFiles(files))
        return;
    std::string names, positions;
    // Builds the expected texts in display order, which need not be the order of files. Each file
    // name ends with a newline, while positions have a newline only between them, so the last line
    // has none.
    for (int i = 0; i < Catalog()->Display().GetSize(); ++i) {
        if (!Catalog()->IsSelected(i))
            continue;
        const DBRecord& r = Catalog()->Display()[i];
        names += d.photos + "/" + Text(r, PDBFfile) + "\n";
        char line[80];
        std::snprintf(line, sizeof line, "%s%.6f %.6f", positions.empty() ? "" : "\n",
                      PDBgetField(r, PDBFlatitude).GetFloat(0),
                      PDBgetField(r, PDBFlongitude).GetFloat(0));
        positions += line;
    }
    day::Check(MenuEnabled(MID_COPY_FILENAMES), "Copy Filenames is enabled");
    day::SendMenu(Frame(), MID_COPY_FILENAMES);
    day::Check(day::MessageShows("Copied 3 file names"), "file names echo: " + Message());
    const std::string copiedNames = ReadClipboard();
    day::Check(copiedNames == names,
               "file names on the clipboard:\n" + copiedNames + "---- not\n" + names);
    day::Check(MenuEnabled(MID_COPY_POSITIONS),
               "Copy Global Positions is enabled for photos with positions");
    day::SendMenu(Frame(), MID_COPY_POSITIONS);
    day::Check(day::MessageShows("Copied 3 global position(s)"), "positions echo: " + Message());
    const std::string copied = ReadClipboard();
    day::Check(copied == positions,
               "positions on the clipboard:\n" + copied + "\n---- not\n" + positions);
    // What exiftool wrote into photo k: 45 + k/100 north, 6 + k/50 east.
    std::vector<double> written;
    for (int i = 0; i < Catalog()->Display().GetSize(); ++i)
        if (Catalog()->IsSelected(i)) {
            const std::string file = Text(Catalog()->Display()[i], PDBFfile);
            // Gives the number k from the comment above: DSC_0200.jpg has k = 12 and so 45.12 and
            // 6.24, IMG_0103.JPG has k = 3 and so 45.03 and 6.06, and IMG_0100.JPG has k = 0 and
            // so 45 and 6.
            const int k = file == "DSC_0200.jpg" ? 12 : file == "IMG_0103.JPG" ? 3 : 0;
            written.push_back(45 + k * 0.01);
            written.push_back(6 + k * 0.02);
        }
    std::istringstream lines(copied);
    double lat = 0, lon = 0;
    std::vector<double> read;
    while (lines >> lat >> lon) {
        read.push_back(lat);
        read.push_back(lon);
    }
    // The sizes must agree before elements are compared, and near in the loop condition stops at
    // the first difference. The tolerance of 0.0001 degrees allows for rounding in storage and in
    // the six printed decimals. The earlier check compares the clipboard with the records; this
    // one compares it with what was written into the files.
    bool near = read.size() == written.size();
    for (size_t k = 0; near && k < read.size(); ++k)
        near = std::fabs(read[k] - written[k]) < 1e-4;
    day::Check(near, "the positions are those the files carry: " + copied);
}

// Ctrl-X takes two records out of the catalog onto the clipboard, Ctrl-V
// shows them as external records, and the Add button puts them back into
// the catalog as they were.
void CutAndPaste(day::Day& d)
{
    const std::vector<std::string> files = {"more0.png.jpg", "more1.png.jpg"};
    if (!day::ShowPhotoFolder(d) ||
        !day::Check(day::FindShown(files[0]) >= 0, "the photo folder shows " + files[0]))
        return;
    // Read while the folder is shown, because the subject names the list entry to load next. Both
    // files must lie under it for the selection to succeed.
    const std::string subject = Text(Catalog()->Display()[day::FindShown(files[0])], PDBFsubject);
    if (!LoadValue(2, MID_SUBJECT_LIST, subject) || !day::SelectFiles(files))
        return;
    PDBAccess* db = Catalog()->GetDB();
    // The count and the text are taken before the cut; they are the state that the Add button has
    // to bring back.
    const long total = db->TotalRecords();
    const std::string before = CatalogLines();
    day::PressKey('x', wxMOD_CONTROL);
    Soon([db, total] { return db->TotalRecords() == total - 2; });
    day::Check(day::MessageShows("Cut 2 records"), "cut echo: " + Message());
    day::Check(db->TotalRecords() == total - 2 && day::FindShown(files[0]) < 0 &&
                   day::FindShown(files[1]) < 0,
               "the cut records leave the catalog and the view");
    const std::string clip = ReadClipboard();
    std::istringstream text(clip);
    std::string header, first, second, more;
    std::getline(text, header);
    std::getline(text, first);
    std::getline(text, second);
    // Expects a header and two records in the order of files, and nothing more. rfind with
    // position 0 tests for a prefix, and the last getline must fail, which a newline at the very
    // end doesn't prevent.
    day::Check(header.rfind("File\tLocation\t", 0) == 0 &&
                   first.find(files[0]) != std::string::npos &&
                   second.find(files[1]) != std::string::npos && !std::getline(text, more),
               "record text on the clipboard:\n" + clip);

    day::PressKey('v', wxMOD_CONTROL);
    // "*EX" is the source of records shown from outside the catalog; until Add is clicked the
    // catalog stays two records short.
    day::Check(day::WaitFor([] { return std::string(Catalog()->GetSource()) == "*EX"; }, 500),
               "Ctrl-V shows the pasted records");
    day::Check(ShownFiles() == files, "pasted " + Join(ShownFiles()));
    day::Settle(20);
    day::Shot(Frame(), "pasted");
    day::PressKey('a', wxMOD_CONTROL);
    // The Add button works on the selection, so both records must be selected before it is
    // clicked.
    Soon([] { return Catalog()->TotalSelected() == 2; });
    // Here only for the failing case. The pasted records carry their subject, so no question is
    // due; if one comes, the check fails and the question is answered, so that the modal dialog
    // does not hold up the day.
    day::WhenShown subjectAsked([subject](wxDialog* dialog) {
        day::Check(false, "a subject is asked for records that carry one");
        FieldEntry* entry = dynamic_cast<FieldEntry*>(dialog);
        if (entry)
            day::TypeInto(entry->valueBox(), subject);
        day::ClickOn(dialog->FindWindow(wxID_OK));
    });
    day::ClickOn(Frame()->FindWindow(ID_ADD_TO_CATALOG));
    day::Check(day::WaitFor([db, total] { return db->TotalRecords() == total; }, 500),
               "the Add button puts the pasted records back: " +
                   std::to_string(db->TotalRecords()));
    // Compares all of the catalog's record text, so a field lost on the way through the clipboard
    // shows up even when the count is right.
    const std::string after = CatalogLines();
    day::Check(after == before,
               "the records come back as they were cut:\n" + after + "---- not\n" + before);
}

// Ctrl-Delete on the damaged JPEG: the question names it, Yes deletes the
// file and its record.
void DeleteFile(day::Day& d)
{
    if (!day::ShowPhotoFolder(d) || !day::SelectFiles({kDeletedFile}))
        return;
    PDBAccess* db = Catalog()->GetDB();
    const long total = db->TotalRecords();
    day::WhenShown answer([](wxDialog* dialog) {
        QuestionDialog* box = dynamic_cast<QuestionDialog*>(dialog);
        if (!day::Check(box != nullptr, "the delete question"))
            return dialog->EndModal(wxID_CANCEL);
        day::Check(box->GetTitle() == "Delete files", "title " + box->GetTitle().utf8_string());
        day::Check(box->message() ==
                       "Permanently delete the associated image file?",
                   "question " + box->message().utf8_string());
        // The No button is offered under the label "Just cut", while the OK button exists but must
        // stay hidden.
        day::Check(box->button(QB_NO)->IsShown() && box->button(QB_NO)->GetLabel() == "Just cut" &&
                       box->button(QB_YES)->IsShown() && box->button(QB_CANCEL)->IsShown() &&
                       !box->button(QB_OK)->IsShown(),
                   "Yes, Just cut and Cancel offered");
        // With the focus on Cancel, a key pressed without reading the question does not delete the
        // file.
        day::Check(wxWindow::FindFocus() == box->button(QB_CANCEL), "the focus is on Cancel");
        day::Shot(dialog, "delete-question");
        day::ClickOn(box->button(QB_YES));
    });
    day::PressKey(WXK_DELETE, wxMOD_CONTROL);
    Soon([&answer] { return answer.Shown() == 1; });
    day::Check(answer.Shown() == 1, "Ctrl-Delete asks once");
    const std::string path = d.photos + "/" + kDeletedFile;
    day::Check(access(path.c_str(), F_OK) != 0, "the file is deleted");
    day::Check(db->TotalRecords() == total - 1 && day::FindShown(kDeletedFile) < 0,
               "its record leaves the catalog");
    day::Check(day::MessageShows("Deleted 1 record"), "delete echo: " + Message());
    day::Check(bvtest::ReadFile(gErrLogFile).find("Deleted file '" + path + "'") !=
                   std::string::npos,
               "the log tells of the deleted file");
    // Earlier steps made changes that could be undone, so a disabled item shows that the deletion
    // has ended that. A file removed from disk can't be brought back by undo.
    wxMenuItem* undo = Frame()->GetMenuBar()->FindItem(ID_UNDO);
    day::Check(undo && !undo->IsEnabled(), "deleting a file leaves nothing to undo");
}

// ---- what the second session must find

void Snapshot(day::Day& d)
{
    // Three parts: the thumbnail count, the preferences, and after the line "----" the sorted
    // catalog. The second session can build the same text from the same helpers, so a change of
    // format here must be matched there.
    const std::string text = "thumbnails " + std::to_string(ThumbnailsFound()) + "\n" +
                             PrefsText() + "----\n" + CatalogLines();
    day::Check(bvtest::WriteFile(SnapshotPath(d), text), "snapshot written");
}

// The second number of these steps rises in the order they depend on one another. HandOrder needs
// the album that MakeAlbum leaves shown, and Captions and InfoEdits need its members.
const day::DayStep album(1, 30, "an album of four photos", MakeAlbum);
const day::DayStep hand(1, 31, "the album in hand order", HandOrder);
const day::DayStep captions(1, 32, "captions in the album", Captions);
const day::DayStep infoEdits(1, 33, "title, keywords and caption in Info, one undone", InfoEdits);
const day::DayStep prefs(1, 35, "the thumbnail limit in Preferences", Prefs);
const day::DayStep copyTexts(1, 40, "file names and positions copied", CopyTexts);
const day::DayStep cutPaste(1, 41, "records cut, pasted and added again", CutAndPaste);
const day::DayStep deleteFile(1, 42, "a damaged file deleted", DeleteFile);
// Numbered well after the other steps here, because the snapshot has to hold the results of all of
// them, the deletion included.
const day::DayStep snapshot(1, 89, "a snapshot of what the user leaves", Snapshot);

} // namespace
