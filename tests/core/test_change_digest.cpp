// The bytes a Set command leaves in the catalog file, after its sync, after
// undo and sync and after redo and sync, and the records the display then
// shows, as digests: changes to the speed of the write path must leave
// every one of them as it was. The records are those of the dated catalog
// the Set benchmark times.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "fnv1a.h"
#include "dbhlink.h"
#include "pdbase.h"
#include "psetfield.h"
#include "quorvex.h"
#include "support/datedcatalog.h"
#include "support/setmenusfixture.h"

namespace {

const int kRecords = 2400;  // some thirteen pages of the file

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Digests {
    uint64_t changedFile, changedShown, undoneFile, undoneShown, redoneFile, redoneShown;
};

class ChangeDigestTest : public bvtest::CoreSetMenusTest {
protected:
    void WriteCatalog() { ASSERT_TRUE(bvtest::WriteDatedCatalog(path, kRecords)); }
    // The whole catalog shown; every step-th record selected.
    void ShowAll(int step)
    {
        ASSERT_TRUE(bvtest::ShowDatedCatalog(ctx(), path, kRecords));
        ctx()->SelectNone();
        for (int i = 0; i < kRecords; i += step)
            ctx()->Select(i, true);
    }
    uint64_t Shown()
    {
        std::ostringstream text;
        const DBRecordList& shown = ctx()->Display();
        for (int i = 0; i < shown.GetSize(); i++) {
            text << (ctx()->selection.Check((uint32_t)i) ? '*' : ' ');
            shown[i].Write(&text, '\t');
        }
        return fnv1a_catalog(text.str());
    }
    uint64_t File() { return fnv1a_catalog(fileBytes(path)); }
    Digests Run(PDBFieldID field, const char* value, int step)
    {
        Digests d{};
        WriteCatalog();
        ShowAll(step);
        setField(field, nullptr, bindings->ForField(field), 0, value);
        EXPECT_TRUE(ctx()->SyncDB());
        d.changedFile = File();
        d.changedShown = Shown();
        EXPECT_TRUE(main->Undo());
        EXPECT_TRUE(ctx()->SyncDB());
        d.undoneFile = File();
        d.undoneShown = Shown();
        EXPECT_TRUE(main->Redo());
        EXPECT_TRUE(ctx()->SyncDB());
        d.redoneFile = File();
        d.redoneShown = Shown();
        ctx()->CloseDB();
        return d;
    }

    std::string path = dir.File("dated.qvc");
};

TEST_F(ChangeDigestTest, SetCommandsLeaveTheseBytesAndRecords)
{
    const struct {
        PDBFieldID field;
        const char* value;
        int step;
        Digests expect;
    } cases[] = {
        // file and records shown: changed, undone, redone
        {PDBFtitle, "Sunset", 1,
         {0x471f7540a698976fu, 0xe1e7c18f3b3e92dfu,
          0xea5f8851daaacee2u, 0xe4152892173bb44bu,
          0x2ab5d9dedb9cec1fu, 0xe1e7c18f3b3e92dfu}},
        {PDBFtitle, "Sunset", 3,
         {0x30a99be64b423b7eu, 0xfc50a5adb644b633u,
          0x72800a3433e67aaeu, 0xfc1e6edbcfe66af3u,
          0xc6a209b0bf750f2eu, 0xfc50a5adb644b633u}},
        {PDBFkeyword, "sunset", 1,
         {0xccfc20f4e3d463c5u, 0x4eca6185f3c43b5u,
          0xea5f8851daaacee2u, 0xe4152892173bb44bu,
          0x7fd528f9e4d97b55u, 0x4eca6185f3c43b5u}},
        {PDBFkeyword, "sunset", 7,
         {0xf5c4168c1ed2e567u, 0x2521bfb626b17a43u,
          0x9e33af73aa4eb189u, 0x8d2c30bbc2f30611u,
          0x89e3e3f1dbb1657u, 0x2521bfb626b17a43u}},
    };
    for (const auto& c : cases) {
        const Digests d = Run(c.field, c.value, c.step);
        const std::string label = std::string(c.value) + " every " + std::to_string(c.step);
        EXPECT_EQ(d.changedFile, c.expect.changedFile) << label;
        EXPECT_EQ(d.changedShown, c.expect.changedShown) << label;
        EXPECT_EQ(d.undoneFile, c.expect.undoneFile) << label;
        EXPECT_EQ(d.undoneShown, c.expect.undoneShown) << label;
        EXPECT_EQ(d.redoneFile, c.expect.redoneFile) << label;
        EXPECT_EQ(d.redoneShown, c.expect.redoneShown) << label;
    }
}

} // namespace
