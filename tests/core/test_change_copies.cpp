// Set commands one after another on records changed before, undone and
// redone step by step, while the test holds copies of the shown records
// taken on the way: the records shown after each step, the file after
// each sync and the held copies at the end, pinned as digests.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fnv1a.h"
#include "pdbase.h"
#include "psetfield.h"
#include "quorvex.h"
#include "support/datedcatalog.h"
#include "support/setmenusfixture.h"

namespace {

const int kRecords = 600;

class ChangeCopiesTest : public bvtest::CoreSetMenusTest {
protected:
    void WriteCatalog() { ASSERT_TRUE(bvtest::WriteDatedCatalog(path, kRecords)); }
    void ShowAll() { ASSERT_TRUE(bvtest::ShowDatedCatalog(ctx(), path, kRecords)); }
    void SelectEvery(int step, int first)
    {
        ctx()->SelectNone();
        for (int i = first; i < kRecords; i += step)
            ctx()->Select(i, true);
    }
    static uint64_t Digest(const DBRecordList& list)
    {
        std::ostringstream text;
        for (int i = 0; i < list.GetSize(); i++)
            list[i].Write(&text, '\t');
        return fnv1a_catalog(text.str());
    }
    uint64_t File() { return fnv1a_catalog_file(path); }
    // The shown records and, after a sync, the file.
    void Note(std::vector<uint64_t>* out)
    {
        out->push_back(Digest(ctx()->Display()));
        EXPECT_TRUE(ctx()->SyncDB());
        out->push_back(File());
    }

    std::string path = dir.File("copies.qvc");
};

TEST_F(ChangeCopiesTest, ChangesOnChangedRecordsUndoAndRedoAsPinned)
{
    WriteCatalog();
    ShowAll();
    std::vector<uint64_t> got;
    DBRecordList before(nullptr, 0), afterFirst(nullptr, 0);
    before = ctx()->Display();
    Note(&got);
    SelectEvery(2, 0);
    setField(PDBFtitle, nullptr, bindings->ForField(PDBFtitle), 0, "Sunset");
    afterFirst = ctx()->Display();
    Note(&got);
    // Some of the same records again, some new, each field another way.
    SelectEvery(3, 0);
    setField(PDBFtitle, nullptr, bindings->ForField(PDBFtitle), 0, "Dawn");
    Note(&got);
    SelectEvery(4, 1);
    setField(PDBFkeyword, nullptr, bindings->ForField(PDBFkeyword), 0, "sunset");
    Note(&got);
    SelectEvery(5, 0);
    setField(PDBFsubject, nullptr, bindings->ForField(PDBFsubject), 0, "Sea");
    Note(&got);
    for (int k = 0; k < 4; k++) {
        EXPECT_TRUE(main->Undo()) << k;
        Note(&got);
    }
    for (int k = 0; k < 2; k++) {
        EXPECT_TRUE(main->Redo()) << k;
        Note(&got);
    }
    // A change after undoing drops what was left to redo.
    SelectEvery(6, 2);
    setField(PDBFtitle, nullptr, bindings->ForField(PDBFtitle), 0, "Noon");
    Note(&got);
    EXPECT_TRUE(main->Undo());
    Note(&got);
    // The copies held all along read as when they were taken.
    got.push_back(Digest(before));
    got.push_back(Digest(afterFirst));
    ctx()->CloseDB();

    const std::vector<uint64_t> expect = {
        // shown, file: as opened; Sunset; Dawn; sunset; Sea
        0x3bf4e00334b44182u, 0x8d7a2b62606c592bu, 0x98a4b331e1a6265eu, 0x5dff42f615797daau,
        0x218ab1f4f9b7abdau, 0xbb3c14d67325fe4u, 0x254efad3fdc52a6eu, 0x41b37e5bc0d5c505u,
        0xb5fa8cf4d45f02f6u, 0xb7d0fb108d73f793u,
        // four undos
        0x254efad3fdc52a6eu, 0x5d3653a1630582dbu, 0x218ab1f4f9b7abdau, 0xe843eed72eddba81u,
        0x98a4b331e1a6265eu, 0xfdb5a9cb2078022u, 0x3bf4e00334b44182u, 0xeb2de875fe27222fu,
        // two redos
        0x98a4b331e1a6265eu, 0x3ea866015344a0d9u, 0x218ab1f4f9b7abdau, 0x5232e588076e736au,
        // Noon, and its undo
        0xcbd42bf5705b812u, 0xa0fda0412b4226au, 0x218ab1f4f9b7abdau, 0x2bebb6fa8104f6ecu,
        // the copies held
        0x3bf4e00334b44182u, 0x98a4b331e1a6265eu,
    };
    ASSERT_EQ(got.size(), expect.size());
    for (size_t k = 0; k < got.size(); k++)
        EXPECT_EQ(got[k], expect[k]) << "digest " << k;
}

} // namespace
