// Pictures that another program changes under the shown main frame: one
// edited and saved in place, one replaced from a shell. The folder shows
// the edited one in the catalog after F5 and Add keeps one record of it;
// the catalog's views show the replaced one's own facts, and its
// thumbnail is made from the new file.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/listbox.h>
#include <wx/textctrl.h>

#include "bv_select.h"
#include "browser_window.h"
#include "infodialog.h"
#include "pipeline/test_thumb_util.h"
#include "support/filetimes.h"
#include "support/framefixture.h"
#include "support/listpick.h"
#include "support/msgcapture.h"
#include "support/tools.h"

namespace {

using bvtest::kMay30;
using bvtest::kOct22;

std::string DateOf(time_t t) { return bvtest::LocalDateText(t); }

class ChangedFiles : public bvtest::FrameFixture {
protected:
    void Choose(int id)
    {
        SendMenu(id);
        bvtest::Yield(3);
    }
    std::string Photo(int k) const { return photos.File("p" + std::to_string(k) + ".jpg"); }
    static void SetTime(const std::string& path, time_t t)
    {
        ASSERT_TRUE(bvtest::SetFileTime(path, t)) << path;
    }
    // A Single catalog of the folder's three pictures, added through the
    // windows with the subject "Quay" and the keyword "harbour".
    // The first picture holds a whole GPS position when positioned.
    void MakeCatalog(bool positioned = false)
    {
        thumbt::RegisterReaders();
        ASSERT_EQ(mkdir(File("cache").c_str(), 0700), 0);
        ASSERT_TRUE(gMain->thumbnailer()->SetCacheDirectory(File("cache").c_str()));
        for (int k = 0; k < 3; k++) {
            thumbt::WriteJpeg(Photo(k), 100, 68, k);
            if (positioned && k == 0)
                Exiftool(Photo(k), {"-GPSLatitude=45.5", "-GPSLatitudeRef=N", "-GPSLongitude=6.25",
                                    "-GPSLongitudeRef=E", "-GPSAltitude=1200", "-GPSAltitudeRef=0",
                                    "-GPSImgDirection=90"});
            SetTime(Photo(k), kMay30 + k);
        }
        ASSERT_TRUE(gMain->OpenCatalog(File("Trip.qvc").c_str()));
        ASSERT_TRUE(gMain->catalog()->Unique());
        ASSERT_TRUE(frame->ActivateFolder(photos.path()));
        Choose(MID_SELECT_ALL);
        doubles->windows.texts = {"Quay"};
        Choose(ID_ADD_TO_CATALOG);
        ASSERT_EQ(Records(), 3);
        PContext* ctx = gMain->catalog();
        const int f = DBFieldID::XlateID(ctx->Display().GetFieldInfo(), &PDBFInfo, PDBFkeyword);
        gMain->NewChange("Set");
        for (int i = 0; i < ctx->Display().GetSize(); i++)
            gMain->ChangeRecord(i).SetField(f, "harbour");
        ASSERT_EQ(gMain->CompleteChange(), 3);
        gMain->UpdateSelectors();
    }
    static void Exiftool(const std::string& path, std::vector<std::string> args)
    {
        ASSERT_TRUE(bvtest::RequireTool("exiftool", "libimage-exiftool-perl"));
        args.insert(args.begin(), {"exiftool", "-q", "-overwrite_original"});
        args.push_back(path);
        std::string err;
        ASSERT_EQ(bvtest::RunTool(args, nullptr, &err), 0) << err;
    }
    int Records() { return (int)gMain->catalog()->GetDB()->TotalRecords(); }
    // The shown record of a file; null when none.
    const DBRecord* Shown(const std::string& name)
    {
        DBRecordList& shown = gMain->catalog()->Display();
        for (int i = 0; i < shown.GetSize(); i++)
            if (name == PDBgetField(shown[i], PDBFfile).GetString(0))
                return &shown[i];
        return nullptr;
    }
    // The catalog's records of a file.
    std::vector<DBRecord> Catalogued(const std::string& name)
    {
        std::vector<DBRecord> found;
        PDBAccess* db = gMain->catalog()->GetDB();
        DBRecord r;
        for (int k = 0; db->GetRecords(&r, 1, k) == 1; k++)
            if (name == PDBgetField(r, PDBFfile).GetString(0))
                found.push_back(r);
        return found;
    }
    static std::string Text(const DBRecord& r, PDBFieldID id)
    {
        const DBField& f = PDBgetField(r, id);
        return f.GetNV() > 0 ? f.GetString(0) : "<none>";
    }
    static int Int(const DBRecord& r, PDBFieldID id)
    {
        const DBField& f = PDBgetField(r, id);
        return f.GetNV() > 0 ? f.GetInt(0) : -1;
    }
    static int Length(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? (int)st.st_size : -1;
    }
    void PickSubject(const wxString& value)
    {
        wxListBox* box = static_cast<wxListBox*>(frame->FindWindow(MID_SUBJECT_LIST));
        ASSERT_NE(box, nullptr);
        bvtest::DoubleClickValue(box, value);
    }
    // Whether the thumbnail cache holds a thumbnail of the record, after
    // the grid has had time to ask for its cells.
    bool HasThumbnail(const DBRecord& r)
    {
        for (int k = 0; k < 40 && !gMain->thumbnailer()->FindThumbnail(nullptr, r); k++)
            bvtest::Yield(5);
        return gMain->thumbnailer()->FindThumbnail(nullptr, r);
    }

    bvtest::TempDir photos;
};

// Another program draws on a picture and saves it in place; F5 on the
// folder; Select All; Add.
TEST_F(ChangedFiles, AnEditedPictureStaysOneRecord)
{
    MakeCatalog();
    const DBRecord before = Catalogued("p1.jpg").at(0);
    thumbt::WriteJpeg(Photo(1), 100, 68, 40);  // drawn over: other bytes
    ASSERT_NE(Length(Photo(1)), Int(before, PDBFnbytes));

    Choose(MID_REFRESH);
    ASSERT_STREQ(gMain->catalog()->GetSource(), photos.path().c_str());
    ASSERT_EQ(frame->grid()->th_num(), 3);
    EXPECT_EQ(gMain->catalog()->TotalCommon(), 3);  // all three in the catalog
    const DBRecord* shown = Shown("p1.jpg");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Int(*shown, PDBFnbytes), Length(Photo(1)));
    EXPECT_EQ(Text(*shown, PDBFsubject), "Quay");
    EXPECT_EQ(Text(*shown, PDBFkeyword), "harbour");

    Choose(MID_SELECT_ALL);
    Choose(ID_ADD_TO_CATALOG);
    EXPECT_EQ(Records(), 3);
    const std::vector<DBRecord> now = Catalogued("p1.jpg");
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(Int(now[0], PDBFnbytes), Length(Photo(1)));
    EXPECT_EQ(Text(now[0], PDBFsubject), "Quay");
    EXPECT_EQ(Text(now[0], PDBFkeyword), "harbour");
    EXPECT_TRUE(HasThumbnail(now[0]));
    EXPECT_FALSE(gMain->thumbnailer()->FindThumbnail(nullptr, before));
}

// A picture replaced from a shell by another camera's picture of the
// same name; the catalog's Subject view shows it, then F5.
TEST_F(ChangedFiles, AReplacedPictureShowsItsOwnFacts)
{
    MakeCatalog();
    PickSubject("Quay");
    ASSERT_STREQ(gMain->catalog()->GetSource(), "*DB");
    ASSERT_EQ(Text(*Shown("p2.jpg"), PDBFcapdate), DateOf(kMay30 + 2));
    const DBRecord before = Catalogued("p2.jpg").at(0);
    ASSERT_TRUE(HasThumbnail(before));

    for (bool refresh : {false, true}) {
        SCOPED_TRACE(refresh ? "F5" : "the Subject picked again");
        thumbt::WriteJpeg(Photo(2), 640, 480, refresh ? 60 : 50);
        SetTime(Photo(2), kOct22 + refresh);
        if (refresh)
            Choose(MID_REFRESH);
        else
            PickSubject("Quay");
        const DBRecord* shown = Shown("p2.jpg");
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(Int(*shown, PDBFnbytes), Length(Photo(2)));
        EXPECT_EQ(Int(*shown, PDBFxsize), 640);
        EXPECT_EQ(Int(*shown, PDBFysize), 480);
        EXPECT_EQ(Text(*shown, PDBFcapdate), DateOf(kOct22 + refresh));
        EXPECT_EQ(Text(*shown, PDBFsubject), "Quay");
        EXPECT_EQ(Text(*shown, PDBFkeyword), "harbour");
        const std::vector<DBRecord> now = Catalogued("p2.jpg");
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(Int(now[0], PDBFnbytes), Length(Photo(2)));
        EXPECT_EQ(Text(now[0], PDBFcapdate), DateOf(kOct22 + refresh));
        EXPECT_TRUE(HasThumbnail(now[0]));
    }
    EXPECT_FALSE(gMain->thumbnailer()->FindThumbnail(nullptr, before));
    EXPECT_EQ(Records(), 3);
}

// In the catalog's Subject view: the GPS position removed from one
// picture before sharing (exiftool -gps:all=), another picture emptied
// from a shell; F5. The first holds no position any more, in the view and
// in the catalog; the second tells that its file cannot be read (its real
// length, no size, no thumbnail, the reason on the status line); both
// keep the person's subject and keyword.
TEST_F(ChangedFiles, APositionAndAPictureGoneFromTheirFilesAreGoneFromTheRecords)
{
    MakeCatalog(true);
    PickSubject("Quay");
    ASSERT_STREQ(gMain->catalog()->GetSource(), "*DB");
    ASSERT_EQ(PDBgetField(*Shown("p0.jpg"), PDBFaltitude).GetNV(), 1);
    ASSERT_EQ(PDBgetField(Catalogued("p0.jpg").at(0), PDBFlatitude).GetNV(), 1);
    const DBRecord emptied = Catalogued("p1.jpg").at(0);
    ASSERT_TRUE(HasThumbnail(emptied));

    Exiftool(Photo(0), {"-gps:all="});
    SetTime(Photo(0), kOct22);
    std::ofstream(Photo(1), std::ios::binary | std::ios::trunc).close();
    SetTime(Photo(1), kOct22 + 1);
    const bvtest::MessageCapture said;
    Choose(MID_REFRESH);

    const DBRecord* shown = Shown("p0.jpg");
    ASSERT_NE(shown, nullptr);
    const std::vector<DBRecord> kept = Catalogued("p0.jpg");
    ASSERT_EQ(kept.size(), 1u);
    for (const DBRecord* r : {shown, &kept[0]}) {
        EXPECT_EQ(Int(*r, PDBFnbytes), Length(Photo(0)));
        for (PDBFieldID id : {PDBFlatitude, PDBFlongitude, PDBFaltitude, PDBFbearing})
            EXPECT_EQ(PDBgetField(*r, id).GetNV(), 0) << PDBFInfo.GetName(id);
        EXPECT_EQ(Text(*r, PDBFsubject), "Quay");
        EXPECT_EQ(Text(*r, PDBFkeyword), "harbour");
    }

    shown = Shown("p1.jpg");
    ASSERT_NE(shown, nullptr);
    const std::vector<DBRecord> now = Catalogued("p1.jpg");
    ASSERT_EQ(now.size(), 1u);
    for (const DBRecord* r : {shown, &now[0]}) {
        EXPECT_EQ(Int(*r, PDBFnbytes), 0);
        EXPECT_EQ(Int(*r, PDBFxsize), -1);
        EXPECT_EQ(Text(*r, PDBFformat), "<none>");
        EXPECT_EQ(Text(*r, PDBFsubject), "Quay");
        EXPECT_EQ(Text(*r, PDBFkeyword), "harbour");
    }
    // The cell keeps the generic icon, and the log says why.
    EXPECT_FALSE(HasThumbnail(now[0]));
    int why = 0;
    for (const bvtest::Message& m : said.All())
        why += m.cls == DMCwarning && m.text.find("No thumbnail of '") == 0 &&
               m.text.find("p1.jpg': ") != std::string::npos;
    EXPECT_GE(why, 1);
    EXPECT_EQ(Records(), 3);
}

// Info open on a picture of the Subject view while another program
// replaces its file; a title saved and Info closed with OK: the grid's
// record has the new file's facts and its thumbnail is the new picture's,
// without Info being opened again.
TEST_F(ChangedFiles, InfoSavedOverAReplacedPictureShowsTheNewPicture)
{
    MakeCatalog();
    PickSubject("Quay");
    const DBRecord before = Catalogued("p2.jpg").at(0);
    ASSERT_TRUE(HasThumbnail(before));
    PContext* ctx = gMain->catalog();
    ctx->SelectNone();
    ctx->Select(ctx->FindI(*Shown("p2.jpg")), true);
    frame->ShowInfo();
    Info* info = dynamic_cast<Info*>(gInfo);
    ASSERT_NE(info, nullptr);
    bvtest::Yield(3);

    thumbt::WriteJpeg(Photo(2), 640, 480, 70);
    SetTime(Photo(2), kOct22);
    wxTextCtrl* title = dynamic_cast<wxTextCtrl*>(info->FindWindow(ID_INFO_TITLE));
    ASSERT_NE(title, nullptr);
    title->ChangeValue("Harbour light");
    ASSERT_EQ(info->save_field(ID_INFO_TITLE), 1);
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    info->ProcessWindowEvent(ok);
    bvtest::Yield(3);

    const DBRecord* shown = Shown("p2.jpg");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Text(*shown, PDBFtitle), "Harbour light");
    EXPECT_EQ(Int(*shown, PDBFnbytes), Length(Photo(2)));
    EXPECT_EQ(Int(*shown, PDBFxsize), 640);
    EXPECT_TRUE(HasThumbnail(*shown));
    EXPECT_FALSE(gMain->thumbnailer()->FindThumbnail(nullptr, before));
}

} // namespace
