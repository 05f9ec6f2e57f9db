// The second start: the catalog reopens by itself and holds every record
// as the first session left it; the album shows in its hand order with its
// captions and cached thumbnails; the Info dialog shows the edits that
// stayed; the preferences are as they were set.
//
// Needs: the snapshot the first session wrote before its quit key (its
// step 89). Leaves: the album shown, nothing selected, no dialog open.
#include <unistd.h>

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "brevantoria_frame.h"
#include "browser_window.h"
#include "gui/day/records.h"
#include "infodialog.h"
#include "lumicorder.h"
#include "mainids.h"
#include "pmainw.h"
#include "prefdialog.h"
#include "quorvex.h"
#include "support/tempfile.h"

namespace {

using namespace dayrec;

// The snapshot's parts: the thumbnail line with the settings, and the
// catalog's lines.
struct Left {
    std::string settings, catalog;
};

Left ReadSnapshot(const day::Day& d)
{
    const std::string text = bvtest::ReadFile(SnapshotPath(d));
    const size_t rule = text.find("----\n");
    Left left;
    if (rule != std::string::npos) {
        left.settings = text.substr(0, rule);
        left.catalog = text.substr(rule + 5);
    }
    return left;
}

std::string Settings()
{
    return "thumbnails " + std::to_string(ThumbnailsFound()) + "\n" + PrefsText();
}

// The catalog reopens at start-up and every record, thumbnail and setting
// is as the first session left it; the deleted file stays deleted.
void CatalogAsLeft(day::Day& d)
{
    PContext* c = Catalog();
    day::Check(c->Ready() && c->GetDBPath() == d.catalog, "the catalog reopens: " + Message());
    const Left left = ReadSnapshot(d);
    if (!day::Check(!left.catalog.empty(), "the first session left its snapshot"))
        return;
    const std::string now = CatalogLines();
    day::Check(now == left.catalog, "the catalog as left:\n" + left.catalog + "---- now\n" + now);
    const std::string settings = Settings();
    day::Check(settings == left.settings,
               "thumbnails and settings as left:\n" + left.settings + "---- now\n" + settings);
    day::Check(ThumbnailsFound() >= 30,
               "the cache holds the thumbnails: " + std::to_string(ThumbnailsFound()));
    const std::string deleted = d.photos + "/" + kDeletedFile;
    day::Check(access(deleted.c_str(), F_OK) != 0, "the deleted file stays deleted");
    day::Check(now.find(std::string("\"") + kDeletedFile + "\"") == std::string::npos,
               "no record of the deleted file");
}

// A double click on the album in the Album list shows it in its hand
// order, each photo with its caption and its cached thumbnail.
void AlbumAsLeft(day::Day&)
{
    FrontFrame();
    if (!LoadValue(3, MID_ALBUM_LIST, kAlbum))
        return;
    DBRecordList& shown = Catalog()->Display();
    day::Check(shown.GetSize() == 4,
               "the album holds four photos: " + std::to_string(shown.GetSize()));
    for (int i = 0; i < 4 && i < shown.GetSize(); ++i) {
        const Member& m = kAlbumOrder[i];
        day::Check(Text(shown[i], PDBFfile) == m.file,
                   "place " + std::to_string(i) + ": " + Text(shown[i], PDBFfile));
        std::string caption = "<not in the album>";
        const std::vector<std::string> albums = Values(shown[i], PDBFalbum);
        for (size_t k = 0; k < albums.size(); ++k)
            if (albums[k] == kAlbum)
                caption = Text(shown[i], PDBFcaption, static_cast<int>(k));
        day::Check(caption == m.caption, std::string(m.file) + " captioned \"" + caption + "\"");
    }
    Brevantoria_Frame* frame = day::MainFrame();
    day::Check(frame->sortChoice()->GetStringSelection() == "Hand",
               "shown in hand order: " + frame->sortChoice()->GetStringSelection().utf8_string());
    BrowserWindow* grid = frame->grid();
    day::Check(day::WaitFor([grid] {
                   for (int i = 0; i < grid->th_num(); ++i)
                       if (!grid->thumbnail(i) || !grid->thumbnail(i)->is_final())
                           return false;
                   return grid->th_num() == 4;
               }),
               "the grid shows the cached thumbnails");
    day::Settle(10);
    day::Shot(frame, "album-again");
}

// Ctrl-I on the photo edited in the Info dialog: its title, the keyword
// that stayed and its caption.
void InfoAsLeft(day::Day&)
{
    if (!day::SelectFiles({kInfoFile}))
        return;
    Info* info = OpenInfo(true);
    if (!info)
        return;
    wxTextCtrl* title = dynamic_cast<wxTextCtrl*>(info->FindWindow(ID_INFO_TITLE));
    wxTextCtrl* caption = dynamic_cast<wxTextCtrl*>(info->FindWindow(ID_INFO_CAPTION));
    wxListBox* keywords = dynamic_cast<wxListBox*>(info->FindWindow(ID_INFO_KEYWORD_LIST));
    wxChoice* album = dynamic_cast<wxChoice*>(info->FindWindow(ID_INFO_ALBUM));
    if (day::Check(title && caption && keywords && album, "the Info dialog's fields")) {
        day::Check(title->GetValue() == kInfoTitle, "title " + title->GetValue().utf8_string());
        day::Check(keywords->GetCount() == 1 && keywords->GetString(0) == kKeptKeyword,
                   "the keyword that stayed");
        day::Check(album->GetStringSelection() == kAlbum,
                   "album " + album->GetStringSelection().utf8_string());
        day::Check(caption->GetValue() == kAlbumOrder[1].caption,
                   "caption " + caption->GetValue().utf8_string());
    }
    day::Shot(info, "info-again");
    day::ClickOn(info->FindWindow(wxID_OK));
    day::Check(day::WaitFor([info] { return !info->IsShown(); }, 200), "OK hides the Info dialog");
    Catalog()->SelectNone();
}

// Edit > Preferences shows the thumbnail limit set in the first session;
// Cancel leaves everything.
void PrefsAsLeft(day::Day&)
{
    day::WhenShown answer([](wxDialog* dialog) {
        PreferencesDialog* prefs = dynamic_cast<PreferencesDialog*>(dialog);
        if (!day::Check(prefs != nullptr, "the Preferences dialog"))
            return dialog->EndModal(wxID_CANCEL);
        day::Check(prefs->thumbSizeSpin->GetValue() == kThumbMegs,
                   "the thumbnail limit shows " + std::to_string(prefs->thumbSizeSpin->GetValue()));
        day::Check(prefs->reopenRadio->GetValue(), "start-up reopens the last catalog");
        day::Shot(dialog, "preferences-again");
        day::ClickOn(dialog->FindWindow(wxID_CANCEL));
    });
    day::SendMenu(day::MainFrame(), MID_PREFERENCES);
    day::Check(answer.Shown() == 1, "Preferences shown once");
}

const day::DayStep catalog(2, 110, "the catalog as left", CatalogAsLeft);
const day::DayStep albumAgain(2, 111, "the album as left", AlbumAsLeft);
const day::DayStep infoAgain(2, 112, "the Info dialog's edits as left", InfoAsLeft);
const day::DayStep prefsAgain(2, 113, "the preferences as left", PrefsAsLeft);

} // namespace
