// Pictures that another program changes under the shown main frame: one
// edited and saved in place, one replaced from a shell. The folder shows
// the edited one in the catalog after F5 and Add keeps one record of it;
// the catalog's views show the replaced one's own facts, and its
// thumbnail is made from the new file.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include <wx/listbox.h>

#include "bv_select.h"
#include "browser_window.h"
#include "pipeline/test_thumb_util.h"
#include "support/filetimes.h"
#include "support/framefixture.h"
#include "support/listpick.h"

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
    void MakeCatalog()
    {
        thumbt::RegisterReaders();
        ASSERT_EQ(mkdir(File("cache").c_str(), 0700), 0);
        ASSERT_TRUE(gMain->thumbnailer()->SetCacheDirectory(File("cache").c_str()));
        for (int k = 0; k < 3; k++) {
            thumbt::WriteJpeg(Photo(k), 100, 68, k);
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

} // namespace
