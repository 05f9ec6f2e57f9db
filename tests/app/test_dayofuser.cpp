// A photographer's first week, end to end, through the application core's
// own entry points: first start-up, a new catalog, a folder of files made
// by independent tools added with thumbnails and display frames, edits of
// every kind undone and redone once, the photo folder moved and found
// again through one file, quit; then a second start-up that must find
// everything as it was left.
//
// Start-up runs once per process, so each session is a child process of
// its own (forked: both share the home folder made here). A child reports
// failed checks on standard error and through its exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <wx/wx.h>
#include <wx/combobox.h>
#include <wx/dirctrl.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "bv_events.h"
#include "dbsearch.h"
#include "bv_select.h"
#include "bv_set.h"
#include "adjusttime.h"
#include "dbhlink.h"
#include "dialogcheck.h"
#include "fieldentry.h"
#include "logmessage.h"
#include "main.h"
#include "newcatalog.h"
#include "palbums.h"
#include "prename.h"
#include "psearch_dialog.h"
#include "psetfield.h"
#include "textentry.h"
#include "pdispimg.h"
#include "phdrimg.h"
#include "pimagecache.h"
#include "ppano.h"
#include "writeexr.h"
#include "writetiff.h"
#include "picache.h"
#include "pmainw.h"
#include "preference.h"
#include "pthumb.h"
#include "session_fixture.h"
#include "support/guidoubles.h"
#include "support/photoset.h"
#include "support/tempfile.h"
#include "support/tools.h"
#include "support/wxtestapp.h"

namespace {

using bvtest::Checks;
using bvtest::Program;

// Where the week happens: the home folder, the photo folder and where the
// photos are moved to, the catalog.
struct Week {
    std::string home, photos, moved, catalog;
    std::string Base() const { return home + "/.brevantoria"; }
};

// ---- the sessions ----------------------------------------------------

PContext* Ctx() { return gMain->catalog(); }
DBRecordList& Shown() { return Ctx()->Display(); }

std::string Text(const DBRecord& r, int field, int k = 0)
{
    const DBField& f = PDBgetField(r, (PDBFieldID)field);
    const char* s = k < f.GetNV() ? f.GetString(k) : nullptr;
    return s ? s : "";
}

// Display index of the record of file name; -1 when none shows it.
int Find(const char* name)
{
    for (int i = 0; i < Shown().GetSize(); i++)
        if (Text(Shown()[i], PDBFfile) == name)
            return i;
    return -1;
}

void SelectOnly(const std::vector<const char*>& names)
{
    Ctx()->SelectNone();
    for (const char* n : names)
        if (Find(n) >= 0)
            Ctx()->Select(Find(n), true);
}

// Answers, with OK, every dialog the day's own steps do not expect, and
// keeps what it said: a question nobody planned for would otherwise wait
// for a person.
class Unexpected : public wxModalDialogHook {
public:
    Unexpected() { Register(); }
    ~Unexpected() override { Unregister(); }
    int Enter(wxDialog* dialog) override
    {
        if (dynamic_cast<FieldEntry*>(dialog) || dynamic_cast<AdjustTime*>(dialog) ||
            dynamic_cast<NewCatalog*>(dialog) || dynamic_cast<TextEntry*>(dialog))
            return wxID_NONE;
        std::string text = std::string(dialog->GetTitle().utf8_str());
        if (wxMessageDialog* box = dynamic_cast<wxMessageDialog*>(dialog))
            text += ": " + std::string(box->GetMessage().utf8_str());
        seen.push_back(text);
        std::fprintf(stderr, "dialog: %s\n", text.c_str());
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
    std::vector<std::string> seen;
};

// Undoes the last change and redoes it: the Undo item names it before and
// after, and the records are as the change left them.
void UndoRedo(Checks& c, Program& p, const std::string& name, const std::function<std::string()>& state)
{
    const std::string after = state();
    c.Expect(p.Label(ID_UNDO) == "Undo " + name + "\tCtrl-Z", name + ": undo item " + p.Label(ID_UNDO));
    c.Expect(gMain->Undo(), name + ": undo");
    c.Expect(state() != after, name + ": undo changed nothing");
    c.Expect(gMain->Redo(), name + ": redo");
    c.Expect(state() == after, name + ": redo gave " + state() + " for " + after);
}

// Every thumbnail made or found; the damaged files answer without one.
int Thumbnails(Checks& c, int* failed)
{
    int made = 0;
    *failed = 0;
    for (int i = 0; i < Shown().GetSize(); i++) {
        _ImgStruct im = {160, 160, &ICS_sRGB, 0, nullptr, nullptr};
        const int got = gMain->thumbnailer()->GetThumbnail(&im, Shown()[i]);
        if (got == PTSdone && im.img)
            made++;
        else
            ++*failed;
        PfreeImage(&im);
    }
    c.Expect(made > 0, "no thumbnail made");
    return made;
}

// Every record's first frame loaded and mapped under the default mode.
int DisplayFrames(Checks& c)
{
    int shown = 0;
    for (int i = 0; i < Shown().GetSize(); i++) {
        PDisplayImage di;
        if (!di.SetImage(Shown()[i]) || !di.CheckLoad())
            continue;
        _ImgStruct out = {di.GetOWidth() / 2 + 1, di.GetOHeight() / 2 + 1, &ICS_sRGB, 0, nullptr, nullptr};
        double mult = 0;
        if (di.GetSubimage(&out, nullptr, &mult) && out.img)
            shown++;
        PfreeImage(&out);
    }
    c.Expect(shown > 0, "no display frame");
    return shown;
}

std::string Dates()
{
    std::string all;
    for (int i = 0; i < Shown().GetSize(); i++)
        all += Text(Shown()[i], PDBFcapdate) + ";";
    return all;
}

std::string AlbumsOf(const char* name)
{
    const int i = Find(name);
    if (i < 0)
        return "<gone>";
    const DBRecord& r = Shown()[i];
    std::string s;
    const DBField& a = PDBgetField(r, PDBFalbum);
    const DBField& pos = PDBgetField(r, PDBFposition);
    for (int k = 0; k < a.GetNV(); k++)
        s += std::string(a.GetString(k)) + "@" + (k < pos.GetNV() ? std::to_string(pos.GetInt(k)) : "-") + " ";
    return s;
}

std::string Orients()
{
    std::string s;
    for (int i = 0; i < Shown().GetSize(); i++) {
        const DBField& o = PDBgetField(Shown()[i], PDBForient);
        const DBField& f = PDBgetField(Shown()[i], PDBFflip);
        s += std::to_string(o.GetNV() ? o.GetInt(0) : -1) + "/" + std::to_string(f.GetNV() ? f.GetInt(0) : -1) + " ";
    }
    return s;
}

// Adds the selected records, answering the subject question with subject.
int AddSelected(Checks& c, const char* subject)
{
    bvtest::WhenShown answer([subject](wxDialog* d) {
        if (FieldEntry* entry = dynamic_cast<FieldEntry*>(d)) {
            entry->valueBox()->SetValue(subject);
            bvtest::PressButton(d, wxID_OK);
        } else {
            d->EndModal(wxID_OK);
        }
    });
    const int added = gMain->AddRecords();
    c.Expect(answer.shown >= 1, "subject question shown");
    return added;
}

void Album(Checks& c, Program& p, const std::vector<const char*>& names, const char* album)
{
    SelectOnly(names);
    gMain->NewChange("Set");
    addAlbum(album);
    c.Expect(gMain->CompleteChange() == (int)names.size(), std::string("album ") + album);
    UndoRedo(c, p, "Set", [&names] {
        std::string s;
        for (const char* n : names)
            s += AlbumsOf(n);
        return s;
    });
}

// Shifts the selected records' dates by offset through the date dialog.
void ShiftDates(const std::vector<std::string>& offset)
{
    bvtest::WhenShown act([offset](wxDialog* d) {
        AdjustTime* dialog = static_cast<AdjustTime*>(d);
        for (size_t i = 0; i < offset.size(); i++)
            dialog->setField((int)i, wxString::FromUTF8(offset[i]));
        d->EndModal(wxID_OK);
    });
    adjustDate();
}

// Lets the user point at the moved file of the first record; the rule it
// teaches finds the others.
std::string gPointAt;
bool PointAtMovedFile(char* path, int size, const DBRecord*)
{
    return std::snprintf(path, size, "%s", gPointAt.c_str()) < size;
}

int Relocate(Checks& c, const Week& w)
{
    gMain->NewChange("Locate");
    int found = 0;
    for (int i = 0; i < Shown().GetSize(); i++) {
        DBRecord& r = gMain->ChangeRecord(i);
        gPointAt = w.moved + "/" + Text(r, PDBFfile);
        char path[1024];
        const int how = PlocateFile(path, sizeof path, &r, found == 0 ? PointAtMovedFile : nullptr);
        found += how >= PLFunchanged;
    }
    c.Expect(gMain->CompleteChange() > 0, "relocation recorded");
    return found;
}

// The bracket merged under the generic response, written as OpenEXR into
// the folder.
bool MergeBracket(Checks& c, const std::string& path)
{
    PHDImageMaker mk;
    for (const char* name : {"BRK_1.jpg", "BRK_2.jpg", "BRK_3.jpg"}) {
        const int i = Find(name);
        PCacheImage* slot = mk.NewCacheImage();
        if (!c.Expect(i >= 0 && slot && slot->SetImage(Shown()[i], false), std::string("exposure ") + name))
            return false;
    }
    DBRecord response;
    if (!c.Expect(PHDgenericResponse(&response) && mk.SetResponse(response), "generic response"))
        return false;
    _ImgStruct hdr = {0, 0, &ICS_RGB709, 0, nullptr, nullptr};
    if (!c.Expect(mk.GetHDImage(&hdr, nullptr), "bracket merged"))
        return false;
    _ImgWriteBuf wb;
    PsetWriteBuf(&wb, &hdr);
    wb.info.stonits = mk.GetStoNits(-1);
    wb.info.flags |= IIFstonits;
    const bool ok = ExrWriteImage(path.c_str(), &wb) > 0;
    PfreeImage(&hdr);
    return c.Expect(ok, "merged image written");
}

// A 16 by 12 anchor around (x, y).
_ImgRect AnchorAt(int x, int y) { return _ImgRect{x - 8, x + 8, y - 6, y + 6}; }

// The three crops joined where they overlap (the user's anchors at the
// same scene points), rendered and written as TIFF into the folder.
bool StitchPanorama(Checks& c, const std::string& path)
{
    const int a = Find("PANO_1.tif"), b = Find("PANO_2.tif"), d = Find("PANO_3.tif");
    if (!c.Expect(a >= 0 && b >= 0 && d >= 0, "panorama crops shown"))
        return false;
    PPanorama pano;
    _ImgRect o1 = AnchorAt(210, 120), d1 = AnchorAt(50, 120);
    _ImgRect o2 = AnchorAt(210, 100), d2 = AnchorAt(50, 100);
    if (!c.Expect(pano.LinkOrig(Shown()[a], &o1) && pano.LinkDest(Shown()[b], &d1) &&
                      pano.LinkOrig(Shown()[b], &o2) && pano.LinkDest(Shown()[d], &d2),
                  "crops linked"))
        return false;
    int size[2];
    if (!c.Expect(pano.CheckPano(nullptr, size) == nullptr, "panorama joined"))
        return false;
    c.Expect(size[0] == 560 && size[1] == 240,
             "panorama size " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
    _ImgStruct canvas = {size[0], size[1], &ICS_sRGB, 0, nullptr, nullptr};
    if (!c.Expect(pano.RenderPano(&canvas, nullptr), "panorama rendered"))
        return false;
    _ImgWriteBuf wb;
    PsetWriteBuf(&wb, &canvas);
    const bool ok = TiffWriteImage(path.c_str(), &wb) > 0;
    PfreeImage(&canvas);
    return c.Expect(ok, "panorama written");
}

// Shows the folder again and adds what is new in it.
int AddNew(Checks& c, const std::string& folder)
{
    gContext.folder_tab().load_folder(folder);
    Ctx()->SelectNone();
    int fresh = 0;
    for (int i = 0; i < Shown().GetSize(); i++)
        if (!Ctx()->GetDBOrig(i)) {
            Ctx()->Select(i, true);
            fresh++;
        }
    c.Expect(fresh == 2, "new files shown: " + std::to_string(fresh));
    return AddSelected(c, "Made");
}

// File > New Catalog with the name typed and the folder left as offered.
void NewCatalogNamed(Checks& c, const char* name)
{
    bvtest::WhenShown act([name](wxDialog* d) {
        NewCatalog* dialog = static_cast<NewCatalog*>(d);
        dialog->name_text->SetValue(name);
        bvtest::PressButton(d, wxID_SAVE);
    });
    newCatalogCommand(gMain->context() ? wxTheApp->GetTopWindow() : nullptr);
    c.Expect(act.shown == 1, "New Catalog shown");
}

// The catalog's records of album name, in the album's order, as a click
// in the album list shows them.
void ShowAlbum(const char* name)
{
    DBSearch search(Ctx()->GetDB());
    DBRecord term(Ctx()->GetDB()->GetHeader());
    term.SetField(PDBFalbum, name);
    search.AddSelector(term);
    search.Reset();
    gMain->LoadingRecords(nullptr);
    search.FindAll(&Ctx()->Display());
    Ctx()->SetSource("*DB");
    SetAlbumShownWhole(Ctx(), name);
    gMain->LoadedRecords(0);
    gMain->SortRecords(PDBFposition, false, true);
}

std::string FileOrder()
{
    std::string s;
    for (int i = 0; i < Shown().GetSize(); i++)
        s += Text(Shown()[i], PDBFfile) + " ";
    return s;
}

std::string FieldsOf(const std::vector<const char*>& names)
{
    std::string s;
    for (const char* n : names) {
        const int i = Find(n);
        if (i < 0)
            continue;
        const DBRecord& r = Shown()[i];
        s += Text(r, PDBFsubject) + "/" + Text(r, PDBFtitle) + "/";
        const DBField& k = PDBgetField(r, PDBFkeyword);
        for (int j = 0; j < k.GetNV(); j++)
            s += std::string(k.GetString(j)) + ",";
        s += " ";
    }
    return s;
}

// Sets field to value on the named records through the Set command.
void SetOn(Checks& c, Program& p, const std::vector<const char*>& names, PDBFieldID field, const char* value)
{
    SelectOnly(names);
    setField(field, selectorOfField(field), nullptr, 0, value);
    UndoRedo(c, p, "Set", [names] { return FieldsOf(names); });
}

std::set<std::string> ShownNames()
{
    std::set<std::string> names;
    for (int i = 0; i < Shown().GetSize(); i++)
        names.insert(Text(Shown()[i], PDBFfile));
    return names;
}

std::string Join(const std::set<std::string>& names)
{
    std::string s;
    for (const std::string& n : names)
        s += n + " ";
    return s;
}

std::string Orients1(const DBRecord& r)
{
    const DBField& o = PDBgetField(r, PDBForient);
    const DBField& f = PDBgetField(r, PDBFflip);
    return std::to_string(o.GetNV() ? o.GetInt(0) : -1) + "/" + std::to_string(f.GetNV() ? f.GetInt(0) : -1);
}

// What the second session must find: per file name, its subject, albums,
// date and orientation; the file count.
struct Snapshot {
    std::map<std::string, std::string> records;
    int thumbs = 0;
};

Snapshot Take()
{
    Snapshot s;
    for (int i = 0; i < Shown().GetSize(); i++) {
        const DBRecord& r = Shown()[i];
        const std::string name = Text(r, PDBFfile);
        std::string captions;
        const DBField& cap = PDBgetField(r, PDBFcaption);
        for (int k = 0; k < cap.GetNV(); k++)
            captions += std::string(cap.GetString(k)) + ";";
        s.records[name] = AlbumsOf(name.c_str()) + "|" + Text(r, PDBFcapdate) + "|" + Text(r, PDBFlocation) + "|" +
                          captions + "|" + FieldsOf({name.c_str()}) + "|" + Orients1(r);
        DBRecord found;
        s.thumbs += gMain->thumbnailer()->FindThumbnail(&found, r);
    }
    return s;
}

void SaveSnapshot(const Snapshot& s, const std::string& path)
{
    std::string text = std::to_string(s.thumbs) + "\n";
    for (const auto& r : s.records)
        text += r.first + "\t" + r.second + "\n";
    bvtest::WriteFile(path, text);
}

std::string SnapshotText(const Snapshot& s)
{
    std::string text = std::to_string(s.thumbs) + "\n";
    for (const auto& r : s.records)
        text += r.first + "\t" + r.second + "\n";
    return text;
}

void ShowCatalog()
{
    DBSearch all(Ctx()->GetDB());
    for (const char* name : {"First week", "Made", "Lake"}) {
        DBRecord subject(Ctx()->GetDB()->GetHeader());
        subject.SetField(PDBFsubject, name);
        all.AddSelector(subject);
    }
    all.Reset();
    gMain->LoadingRecords(nullptr);
    all.FindAll(&Ctx()->Display());
    Ctx()->SetSource("*DB");
    gMain->LoadedRecords(0);
}

int FirstSession(const Week& w)
{
    Checks c;
    setenv("HOME", w.home.c_str(), 1);
    int files = 0;
    c.Expect(bvtest::MakePhotoFolder(w.photos, &files), "photo folder made");
    c.Expect(files == 40, "40 files, not " + std::to_string(files));
    if (!bvtest::StartWx())
        return 99;
    Program p(true);
    Unexpected dialogs;
    StartBrevantoria();
    c.Expect(!Ctx()->Ready(), "first start-up opens no catalog: " + p.Message());
    c.Expect(access((w.Base() + "/Caches/Brevantoria.qvc").c_str(), F_OK) == 0, "shadow catalog");

    NewCatalogNamed(c, "Week");
    c.Expect(Ctx()->Ready() && access(w.catalog.c_str(), F_OK) == 0, "new catalog opened: " + p.Message());
    wxGenericDirCtrl* tree = new wxGenericDirCtrl(p.dialogs.host.mainFrame, wxID_ANY, w.home);
    gContext.folder_tab().set_tree(tree);
    const int loaded = gContext.folder_tab().load_folder(w.photos);
    c.Expect(loaded >= 38, "folder loaded " + std::to_string(loaded) + " records");
    Ctx()->SelectAll();
    const int added = AddSelected(c, "First week");
    c.Expect(added == Shown().GetSize() && added >= 38, "added " + std::to_string(added));
    UndoRedo(c, p, "Add", [] { return std::to_string(Ctx()->GetDB()->TotalRecords()); });

    int broken = 0;
    const int thumbs = Thumbnails(c, &broken);
    c.Expect(thumbs >= 36, "thumbnails " + std::to_string(thumbs));
    std::fprintf(stderr, "day: %d records, %d thumbnails, %d without\n", added, thumbs, broken);
    PEMDefault = PEMauto;
    const int frames = DisplayFrames(c);
    c.Expect(frames >= 36, "display frames " + std::to_string(frames));

    Album(c, p, {"IMG_0100.JPG", "IMG_0101.JPG", "IMG_0102.JPG"}, "Beach");
    Album(c, p, {"IMG_0103.JPG", "DSC_0200.jpg", "IMG_0101.JPG"}, "Family");

    c.Expect(MergeBracket(c, w.photos + "/Merged.exr"), "HDR image made");
    c.Expect(StitchPanorama(c, w.photos + "/Panorama.tif"), "panorama made");
    c.Expect(AddNew(c, w.photos) == 2, "HDR image and panorama added");

    SetOn(c, p, {"IMG_0107.JPG", "IMG_0108.JPG", "IMG_0109.JPG"}, PDBFsubject, "Lake");
    SetOn(c, p, {"IMG_0108.JPG", "IMG_0109.JPG", "DSC_0202.jpg"}, PDBFkeyword, "sunset");
    SetOn(c, p, {"IMG_0109.JPG"}, PDBFtitle, "Dusk over the lake");

    // Captions and a hand order in the album Beach.
    ShowAlbum("Beach");
    c.Expect(FileOrder() == "IMG_0100.JPG IMG_0101.JPG IMG_0102.JPG ", "album order " + FileOrder());
    SelectOnly({"IMG_0101.JPG"});
    c.Expect(gMain->SetCaption("Waves at noon"), "caption set");
    UndoRedo(c, p, "Caption", [] { return Text(Shown()[Find("IMG_0101.JPG")], PDBFcaption, 0); });
    SelectOnly({"IMG_0102.JPG"});
    c.Expect(gMain->SetCaption("The pier"), "second caption set");
    gMain->SetPosition(0);
    c.Expect(FileOrder() == "IMG_0102.JPG IMG_0100.JPG IMG_0101.JPG ", "hand order " + FileOrder());
    gContext.folder_tab().load_folder(w.photos);

    // A sequence with a sound note renamed; the note follows its image.
    bvtest::WriteFile(w.photos + "/DSC_0203.WAV", "RIFF");
    SelectOnly({"DSC_0203.jpg", "DSC_0204.jpg", "DSC_0205.jpg"});
    c.Expect(renameSequenceAs("Lake") == 3, "sequence renamed");
    for (const char* f : {"/Lake001.jpg", "/Lake002.jpg", "/Lake003.jpg", "/Lake001.WAV"})
        c.Expect(access((w.photos + f).c_str(), F_OK) == 0, std::string("renamed file ") + f);
    c.Expect(Find("Lake002.jpg") >= 0, "record follows the rename");

    // Search: Subject contains "lake" or Keyword is "sunset".
    SearchTerms terms;
    terms.first = {"Subject", SH_CONTAINS, "lake", ""};
    terms.second = {"Keyword", SH_IS, "sunset", ""};
    terms.conj = SC_OR;
    SearchQuery query;
    c.Expect(query.SearchCatalog(&terms, nullptr), "search");
    c.Expect(Join(ShownNames()) == "DSC_0202.jpg IMG_0107.JPG IMG_0108.JPG IMG_0109.JPG ",
             "search found " + Join(ShownNames()));
    // Find Nearby: 5 km around the first GPS photo reaches the one 3 km
    // north and 5 km east, not the one 7 km north; the damaged copy of the
    // first keeps its position.
    gContext.folder_tab().load_folder(w.photos);
    SelectOnly({"IMG_0100.JPG"});
    c.Expect(loadNearby(5), "find nearby");
    c.Expect(Join(ShownNames()) == "CUT_0001.JPG IMG_0100.JPG IMG_0103.JPG ", "nearby " + Join(ShownNames()));
    gContext.folder_tab().load_folder(w.photos);

    SelectOnly({"IMG_0104.JPG", "IMG_0105.JPG", "IMG_0106.JPG"});
    ShiftDates({"0", "0", "0", "1", "30", "0"});
    UndoRedo(c, p, "Adjust Time", Dates);
    c.Expect(Text(Shown()[Find("IMG_0104.JPG")], PDBFcapdate) == "2024:07:05 11:34:00",
             "shifted date " + Text(Shown()[Find("IMG_0104.JPG")], PDBFcapdate));

    SelectOnly({"DSC_0201.jpg", "scan8.tif"});
    gMain->Reorient(PC_ROTATE_RIGHT);
    UndoRedo(c, p, "Reorient", Orients);

    // The photo folder moves; one file shown is enough to find them all.
    c.Expect(std::rename(w.photos.c_str(), w.moved.c_str()) == 0, "folder moved");
    const int relocated = Relocate(c, w);
    c.Expect(relocated == Shown().GetSize(), "relocated " + std::to_string(relocated));

    for (const std::string& d : dialogs.seen)
        c.Expect(false, "unexpected dialog " + d);
    SaveSnapshot(Take(), w.home + "/snapshot");
    ExitBrevantoria();
    c.Expect(access((w.Base() + "/Preferences/Brevantoria").c_str(), F_OK) == 0, "preferences written");
    const std::string log = bvtest::ReadFile(w.Base() + "/Logs/Brevantoria.log");
    c.Expect(log.find("Renamed file to '" + w.photos + "/Lake002.jpg'") != std::string::npos &&
                 log.find("Database Statistics") != std::string::npos,
             "log holds the session:\n" + log);
    delete gMain;
    gMain = nullptr;
    return c.failed;
}

int SecondSession(const Week& w)
{
    Checks c;
    setenv("HOME", w.home.c_str(), 1);
    if (!bvtest::StartWx())
        return 99;
    const std::string prefs = bvtest::ReadFile(w.Base() + "/Preferences/Brevantoria");
    Program p(true);
    StartBrevantoria();
    c.Expect(Ctx()->Ready(), "catalog reopened: " + p.Message());
    ShowCatalog();
    const std::string before = bvtest::ReadFile(w.home + "/snapshot");
    const std::string now = SnapshotText(Take());
    c.Expect(now == before, "catalog as left:\n" + before + "---- now\n" + now);
    ExitBrevantoria();
    delete gMain;
    gMain = nullptr;
    c.Expect(bvtest::ReadFile(w.Base() + "/Preferences/Brevantoria") == prefs, "preferences as left");
    const std::string log = bvtest::ReadFile(w.Base() + "/Logs/Brevantoria.log");
    c.Expect(log.find("Reopened catalog '" + w.catalog + "'") != std::string::npos &&
                 log.find("Database Statistics") != std::string::npos,
             "log holds the session:\n" + log);
    std::vector<std::string> left;
    bvtest::LeftoverFiles(w.home, &left);
    for (const std::string& f : left)
        c.Expect(false, "left behind: " + f);
    return c.failed;
}

} // namespace

TEST(DayOfUser, FirstWeekIsFoundAgainAfterRestart)
{
    ASSERT_TRUE(bvtest::RequirePhotoTools());
    bvtest::TempDir home;
    Week w;
    w.home = home.path();
    w.photos = w.home + "/Photos";
    w.moved = w.home + "/Archive";
    w.catalog = w.home + "/Week.qvc";
    mkdir(w.photos.c_str(), 0755);
    testing::FLAGS_gtest_death_test_style = "fast";
    EXPECT_EXIT(std::_Exit(FirstSession(w)), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::_Exit(SecondSession(w)), testing::ExitedWithCode(0), "");
}
