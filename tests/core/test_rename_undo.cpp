// Undo after renaming files, one or a sequence: the files moved, so no later
// undo may give the catalog their old names back.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "dbhlink.h"
#include "guiids.h"
#include "pfileid.h"
#include "picache.h"
#include "prename.h"
#include "quorvex.h"
#include "support/controllerfixture.h"

namespace {

class RenameUndo : public bvtest::CoreControllerTest {
protected:
    void SetUp() override
    {
        bvtest::CoreControllerTest::SetUp();
        photos = dir.File("photos");
        ASSERT_EQ(mkdir(photos.c_str(), 0755), 0);
    }
    std::string In(const std::string& name) const { return photos + "/" + name; }
    // A file whose content is its name, so that each has its own identity.
    void Put(const std::string& name) { ASSERT_TRUE(bvtest::WriteFile(In(name), "was " + name)); }

    // The images, with their identities, in a new catalog, shown as the
    // folder view and all selected.
    void CatalogFolder(const std::vector<std::string>& images)
    {
        std::vector<DBRecord> records;
        for (const std::string& name : images) {
            Put(name);
            DBRecord r(&PDBFInfo);
            PgrokFile(&r, In(name).c_str());
            r.SetField(PDBFxsize, 640);  // the files are not pictures
            r.SetField(PDBFysize, 480);
            r.SetField(PDBFsubject, "Trip");
            records.push_back(r);
        }
        ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
        ctx()->SetUnique(false);
        ctx()->Clear(nullptr);
        ctx()->SetSource(photos.c_str());
        for (const DBRecord& r : records)
            ctx()->Display().NewRecord() = r;
        ctx()->Reconcile();
        ASSERT_EQ(ctx()->AddRecords(), (int)records.size()) << msgs.Dump();
        main->SetUndoable(false);
        ctx()->SelectAll();
    }

    // "Can't Undo" right after a rename proves nothing: it shows whatever
    // the history holds. Only a later change, undone, shows what is left.
    void ExpectOnlyALaterChangeToUndo()
    {
        main->NewChange("Caption");
        main->ChangeRecord(0).SetField(PDBFsubject, "Beach");
        ASSERT_EQ(main->CompleteChange(), 1);
        ASSERT_EQ(Label(gui->frame, ID_UNDO), "Undo Caption\tCtrl-Z");
        ASSERT_TRUE(main->Undo());
        EXPECT_EQ(Label(gui->frame, ID_UNDO), "Undo\tCtrl-Z");
        EXPECT_FALSE(Enabled(gui->frame, ID_UNDO));
        EXPECT_FALSE(main->Undo()) << "nothing is left to undo";
    }

    // Every record of the reopened catalog names a file that exists and
    // has the record's length and hash; the names of those files.
    std::vector<std::string> ExpectCatalogMatchesFiles()
    {
        std::vector<std::string> names;
        const std::string path = Catalog("c");
        main->CloseCatalog();
        EXPECT_TRUE(main->OpenCatalog(path.c_str()));
        const long n = ctx()->GetDB()->TotalRecords();
        std::vector<DBRecord> all((size_t)n);
        EXPECT_EQ(ctx()->GetDB()->GetRecords(all.data(), (int)n, 0), n);
        for (const DBRecord& r : all) {
            char current[1024];
            EXPECT_TRUE(PcurrentFile(current, sizeof current, r));
            int hash = 0, length = 0;
            EXPECT_TRUE(PhashFile(&hash, &length, current)) << current << " is missing";
            EXPECT_EQ(length, r[PDBFnbytes].GetInt(0)) << current;
            EXPECT_EQ(hash, r[PDBFhashval].GetInt(0)) << current;
            names.push_back(r[PDBFfile].GetString(0));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string photos;
};

TEST_F(RenameUndo, NoRenameOfASequenceIsLeftToUndo)
{
    Put("a.WAV");
    Put("b.WAV");
    ASSERT_NO_FATAL_FAILURE(CatalogFolder({"a.jpg", "b.jpg", "c.jpg"}));
    ASSERT_EQ(renameSequenceAs("Trip"), 3) << msgs.Dump();
    EXPECT_EQ(bvtest::ReadFile(In("Trip001.WAV")), "was a.WAV");
    EXPECT_EQ(bvtest::ReadFile(In("Trip002.WAV")), "was b.WAV");
    ExpectOnlyALaterChangeToUndo();
    const std::vector<std::string> want = {"Trip001.jpg", "Trip002.jpg", "Trip003.jpg"};
    EXPECT_EQ(ExpectCatalogMatchesFiles(), want);
    EXPECT_EQ(bvtest::ReadFile(In("Trip001.jpg")), "was a.jpg");
    EXPECT_EQ(bvtest::ReadFile(In("Trip003.jpg")), "was c.jpg");
}

TEST_F(RenameUndo, NoRenameOfOneFileIsLeftToUndo)
{
    Put("a.WAV");
    ASSERT_NO_FATAL_FAILURE(CatalogFolder({"a.jpg", "b.jpg"}));
    ctx()->SelectNone();
    ctx()->Select(0, true);
    gui->windows.texts = {In("Trip.jpg")};
    renameFiles();
    EXPECT_EQ(gui->windows.Count("AskSavePath"), 1);
    ASSERT_EQ(gui->frame->Last(), "EchoAction(Renamed,1)") << msgs.Dump();
    EXPECT_EQ(bvtest::ReadFile(In("Trip.WAV")), "was a.WAV");
    ExpectOnlyALaterChangeToUndo();
    const std::vector<std::string> want = {"Trip.jpg", "b.jpg"};
    EXPECT_EQ(ExpectCatalogMatchesFiles(), want);
}

} // namespace
