// Adding and removing a keyword on records whose keyword lists come in
// runs: equal lists side by side, lists in another order, lists already
// holding the keyword, empty ones and a lone value, broken by records
// left unselected. The records shown and the file after each step are
// pinned as digests, with the messages given.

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

const int kRecords = 240;

class KeywordRunsTest : public bvtest::CoreSetMenusTest {
protected:
    // Runs of six records share a list; the lists cycle through kinds.
    static std::vector<const char*> ListOf(int i)
    {
        switch (i / 6 % 7) {
        case 0: return {"kw2", "alpha"};
        case 1: return {"alpha", "kw2"};
        case 2: return {};
        case 3: return {"sunset"};
        case 4: return {"zeta", "sunset", "beta"};
        case 5: return {"alpha"};
        default: return {"beta", "alpha", "kw2", "delta"};
        }
    }
    void Open()
    {
        ASSERT_TRUE(bvtest::WriteDatedCatalog(path, kRecords));
        ASSERT_TRUE(bvtest::ShowDatedCatalog(ctx(), path, kRecords));
        main->NewChange("Set");
        for (int i = 0; i < kRecords; i++) {
            const std::vector<const char*> list = ListOf(i);
            if (list.empty())
                main->ChangeRecord(i).ClearField(PDBFkeyword);
            else
                main->ChangeRecord(i).SetField(PDBFkeyword, list.data(), (int)list.size());
        }
        ASSERT_EQ(main->CompleteChange(), kRecords);
        Init();
    }
    // Every record but each eleventh, which breaks the runs.
    void SelectMost()
    {
        ctx()->SelectNone();
        for (int i = 0; i < kRecords; i++)
            if (i % 11 != 5)
                ctx()->Select(i, true);
    }
    uint64_t Shown()
    {
        std::ostringstream text;
        const DBRecordList& list = ctx()->Display();
        for (int i = 0; i < list.GetSize(); i++)
            list[i].Write(&text, '\t');
        return fnv1a_catalog(text.str());
    }
    uint64_t File() { return fnv1a_catalog_file(path); }
    uint64_t Messages()
    {
        std::ostringstream text;
        for (const bvtest::Message& m : log.All())
            text << m.cls << ' ' << m.text << '\n';
        log.Clear();
        return fnv1a_catalog(text.str());
    }
    void Note(std::vector<uint64_t>* out)
    {
        out->push_back(Shown());
        EXPECT_TRUE(ctx()->SyncDB());
        out->push_back(File());
        out->push_back(Messages());
    }

    bvtest::MessageCapture log;
    std::string path = dir.File("runs.qvc");
};

TEST_F(KeywordRunsTest, AddAndRemoveOverRunsOfListsAsPinned)
{
    Open();
    std::vector<uint64_t> got;
    Note(&got);
    SelectMost();
    setField(PDBFkeyword, nullptr, bindings->ForField(PDBFkeyword), 0, "sunset");
    Note(&got);
    setField(PDBFkeyword, nullptr, bindings->ForField(PDBFkeyword), 0, "alpha");
    Note(&got);
    // Every selected record holds "alpha" now: its item removes it.
    ASSERT_TRUE(menus[3]->Checked(29401));
    Choose(3, 29401);
    Note(&got);
    ASSERT_TRUE(main->Undo());
    Note(&got);
    ASSERT_TRUE(main->Redo());
    Note(&got);
    ctx()->CloseDB();
    // Shown, file and messages after each step.
    const std::vector<uint64_t> want = {
        0x5d243b66d2b226dcu, 0x5509745216391820u, 0xe77dbf83b238834bu,
        0xc159327ab0c277c6u, 0x4ed948267561430u, 0x14650fb0739d0383u,
        0x8cb5a71d5f09f1f2u, 0xa26b3791ec081deu, 0x14650fb0739d0383u,
        0x53bba1451da8d33eu, 0x3b4e838292cab707u, 0x14650fb0739d0383u,
        0x8cb5a71d5f09f1f2u, 0x5daa4115ce954fb8u, 0x600ed87d04a3bd16u,
        0x53bba1451da8d33eu, 0x5e2c35998dc1d337u, 0xd1868f56a6c64478u};
    std::ostringstream text;
    for (uint64_t d : got)
        text << "0x" << std::hex << d << "u, ";
    EXPECT_EQ(got, want) << text.str();
}

} // namespace
