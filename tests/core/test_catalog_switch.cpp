// Switching catalogs under a shown display: a value list's pick, a folder
// and external records, the selectors afterwards, and where an edit of a
// record shown after the switch goes. The records of a closed catalog are
// never shown again.

#include <clocale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbsearch.h"
#include "pipeline/test_thumb_util.h"
#include "support/boundselectors.h"
#include "support/controllerfixture.h"

namespace {

using bvtest::CoreControllerTest;

class CatalogSwitch : public CoreControllerTest, protected bvtest::BoundSelectors {
protected:
    void SetUp() override
    {
        CoreControllerTest::SetUp();
        setlocale(LC_ALL, "C.UTF-8");
        thumbt::RegisterReaders();
        for (int k = 0; k < 3; k++)
            thumbt::WriteJpeg(photos.File("p" + std::to_string(k) + ".jpg"), 64, 48, k);
    }
    void TearDown() override
    {
        if (ctx()->Ready())
            main->CloseCatalog();
        CoreControllerTest::TearDown();
    }

    int Field(PDBFieldID id) const
    {
        return DBFieldID::XlateID(main->context()->Display().GetFieldInfo(), &PDBFInfo, id);
    }
    std::string Text(int i, PDBFieldID id) const
    {
        const int f = Field(id);
        const DBRecordList& shown = main->context()->Display();
        const char* s = f >= 0 && shown[i][f].GetNV() > 0 ? shown[i][f].GetString(0) : nullptr;
        return s ? s : "";
    }
    int Find(const std::string& file) const
    {
        for (int i = 0; i < main->context()->Display().GetSize(); i++)
            if (Text(i, PDBFfile) == file)
                return i;
        return -1;
    }
    // Sets a field of displayed records as one change, as Set does.
    void Edit(const std::vector<int>& which, PDBFieldID id, const char* value)
    {
        main->NewChange("Set");
        for (int i : which)
            main->ChangeRecord(i).SetField(Field(id), value);
        main->CompleteChange();
    }
    void LoadPhotos() { ASSERT_EQ(gContext.folder_tab().load_folder(photos.path()), 3); }
    // A catalog made with the folder's files of the given names, each
    // with these subject, title, keyword and album; closed again.
    std::string Made(const std::string& name, const std::vector<std::string>& files,
                     const char* text)
    {
        const std::string path = Catalog(name);
        EXPECT_TRUE(main->OpenCatalog(path.c_str()));
        LoadPhotos();
        std::vector<int> which;
        for (const std::string& f : files)
            which.push_back(Find(f));
        ctx()->SelectNone();
        for (int i : which)
            ctx()->Select(i, true);
        EXPECT_EQ(main->AddRecords(), (int)files.size());
        LoadPhotos();
        which.clear();
        for (const std::string& f : files)
            which.push_back(Find(f));
        for (PDBFieldID id : {PDBFsubject, PDBFtitle, PDBFkeyword, PDBFalbum})
            Edit(which, id, text);
        main->UpdateSelectors();
        return path;
    }
    // The catalog's records whose field id holds value.
    int CatalogCount(PDBFieldID id, const char* value)
    {
        DBSearch search(ctx()->GetDB());
        DBRecord term(ctx()->GetDBHeader());
        term.SetField(DBFieldID::XlateID(ctx()->GetDBHeader(), &PDBFInfo, id), value);
        search.AddSelector(term);
        search.Reset();
        DBRecordList found(ctx()->GetDBHeader(), 0);
        search.FindAll(&found);
        return found.GetSize();
    }
    void PickAndLoad(PSI p, const wxString& text)
    {
        const int at = lists[p].FindString(text, true);
        ASSERT_GE(at, 0) << text;
        lists[p].SetSelection(at);
        main->ProcessSetSel(gContext.tab(p), true);
    }

    bvtest::TempDir photos;
};

// As a person meets it: the Keyword list's pick shown, then a new
// catalog made. Nothing of the old catalog stays in the grid, the
// selectors show the new catalog's (no) values.
TEST_F(CatalogSwitch, ToANewCatalogFromAValuePickShowsNothingOfTheOld)
{
    Made("Old", {"p0.jpg", "p1.jpg", "p2.jpg"}, "harbour");
    ASSERT_EQ(lists[PSI_KEYWORD].GetCount(), 1u);
    PickAndLoad(PSI_KEYWORD, "harbour");
    ASSERT_EQ(ctx()->Display().GetSize(), 3);
    ASSERT_STREQ(ctx()->GetSource(), "*DB");
    ctx()->Select(0, true);
    ASSERT_GT(tree.GetCount(), 0u);

    const std::string fresh = Catalog("Fresh");
    ASSERT_TRUE(main->OpenCatalog(fresh.c_str()));
    EXPECT_EQ(MessageLine(), "Empty catalog");
    EXPECT_EQ(ctx()->Display().GetSize(), 0);
    EXPECT_EQ(ctx()->TotalSelected(), 0);
    for (int p = 0; p < PSI_COUNT; p++)
        EXPECT_EQ(lists[p].GetCount(), 0u) << p;
    EXPECT_EQ(tree.GetCount(), 0u);
    EXPECT_EQ(browser->Last(), "Redisplay()");
}

// To a catalog that holds some of the shown folder's files: the folder is
// shown again, its files linked to that catalog's records and carrying
// their fields, the others as files in no catalog; edits go where the
// records are, never to the catalog that was closed.
TEST_F(CatalogSwitch, ToAnotherCatalogShowsTheFolderWithItsRecords)
{
    const std::string other = Made("Other", {"p0.jpg", "p1.jpg"}, "other");
    const std::string old = Made("Old", {"p0.jpg", "p1.jpg", "p2.jpg"}, "old");
    ASSERT_TRUE(ctx()->ShadowDB(dir.File("Shadow.qvs").c_str()));
    LoadPhotos();
    ASSERT_EQ(ctx()->TotalCommon(), 3);

    ASSERT_TRUE(main->OpenCatalog(other.c_str()));
    ASSERT_EQ(ctx()->Display().GetSize(), 3);
    EXPECT_EQ(std::string(ctx()->GetSource()), photos.path());
    EXPECT_EQ(ctx()->TotalCommon(), 2);
    EXPECT_EQ(MessageLine(), "2 record catalog");
    for (const char* f : {"p0.jpg", "p1.jpg"}) {
        ASSERT_NE(ctx()->GetDBOrig(Find(f)), nullptr) << f;
        EXPECT_EQ(Text(Find(f), PDBFtitle), "other") << f;
    }
    const int loose = Find("p2.jpg");
    ASSERT_GE(loose, 0);
    EXPECT_EQ(ctx()->GetDBOrig(loose), nullptr);
    for (PDBFieldID id : {PDBFsubject, PDBFtitle, PDBFkeyword, PDBFalbum})
        EXPECT_EQ(Text(loose, id), "") << id;
    EXPECT_EQ(lists[PSI_KEYWORD].GetStrings(), wxArrayString(1, wxString("other")));

    Edit({Find("p0.jpg")}, PDBFtitle, "kept");
    EXPECT_EQ(CatalogCount(PDBFtitle, "kept"), 1);
    Edit({Find("p2.jpg")}, PDBFtitle, "loose");
    EXPECT_EQ(ctx()->GetShadow()->TotalRecords(), 1u);

    ASSERT_TRUE(main->OpenCatalog(old.c_str()));
    EXPECT_EQ(CatalogCount(PDBFtitle, "old"), 3);
    EXPECT_EQ(CatalogCount(PDBFtitle, "kept"), 0);
    EXPECT_EQ(ctx()->TotalCommon(), 3);
    for (const char* f : {"p0.jpg", "p1.jpg", "p2.jpg"})
        EXPECT_EQ(Text(Find(f), PDBFtitle), "old") << f;
    ctx()->ShadowDB(nullptr);
}

// Closing the catalog leaves none of its records shown: a value pick
// empties the grid, a folder shows its files in no catalog.
TEST_F(CatalogSwitch, CloseLeavesNoneOfTheCatalogsRecords)
{
    const std::string old = Made("Old", {"p0.jpg", "p1.jpg"}, "old");
    PickAndLoad(PSI_SUBJECT, "old");
    ASSERT_EQ(ctx()->Display().GetSize(), 2);
    main->CloseCatalog();
    EXPECT_EQ(ctx()->Display().GetSize(), 0);
    EXPECT_EQ(MessageLine(), "No catalog");

    ASSERT_TRUE(main->OpenCatalog(old.c_str()));
    LoadPhotos();
    ASSERT_EQ(ctx()->TotalCommon(), 2);
    main->CloseCatalog();
    ASSERT_EQ(ctx()->Display().GetSize(), 3);
    EXPECT_EQ(std::string(ctx()->GetSource()), photos.path());
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Text(i, PDBFtitle), "") << i;
}

// External records (dropped files, a paste) that were the old catalog's
// go with it; the others stay.
TEST_F(CatalogSwitch, ExternalRecordsKeepOnlyThoseNotInTheOldCatalog)
{
    Made("Old", {"p0.jpg", "p1.jpg"}, "old");
    LoadPhotos();
    ctx()->SetSource("*EX");
    ctx()->Reconcile();
    ASSERT_EQ(ctx()->TotalCommon(), 2);
    ASSERT_TRUE(main->OpenCatalog(Catalog("Fresh").c_str()));
    ASSERT_EQ(ctx()->Display().GetSize(), 1);
    EXPECT_EQ(Text(0, PDBFfile), "p2.jpg");
    EXPECT_STREQ(ctx()->GetSource(), "*EX");
}

} // namespace
