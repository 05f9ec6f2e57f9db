// A catalog that another process holds opens read-only: every command
// that would change its records refuses before asking anything, says why,
// and leaves the records, the grid and the file as they were; pictures
// outside the catalog stay editable, their edits kept by the shadow
// catalog.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bv_set.h"
#include "palbums.h"
#include "pcommands.h"
#include "pdbase.h"
#include "pdensity.h"
#include "prename.h"
#include "psetfield.h"
#include "quorvex.h"
#include "support/setmenusfixture.h"

namespace {

const char kRefusal[] = "Read-only catalog 'trip' cannot be changed";

class ReadOnlyCatalog : public bvtest::CoreSetMenusTest {
protected:
    void SetUp() override
    {
        bvtest::CoreSetMenusTest::SetUp();
        path = Catalog("trip");
        // Records 0 .. 2 in album "Trip", written by a writable open.
        OpenWith(path, 3);
        for (int i = 0; i < 3; i++) {
            ctx()->Display()[i].SetField(
                DBFieldID::XlateID(ctx()->Display().GetFieldInfo(), &PDBFInfo, PDBFalbum),
                "Trip");
        }
        ctx()->SelectAll();
        ASSERT_EQ(ctx()->AddRecords(), 3);
        main->CloseCatalog();
        // Another holder of the write lock, as a program still running.
        holder.reset(new PContext);
        ASSERT_TRUE(holder->OpenDB(path.c_str(), false));
        ASSERT_FALSE(holder->ReadOnly());
        ASSERT_TRUE(main->OpenCatalog(path.c_str()));
        ASSERT_TRUE(ctx()->ReadOnly());
        ASSERT_TRUE(ctx()->ShadowDB(dir.File("shadow.qvc").c_str()));
        Init();
    }
    void TearDown() override
    {
        holder.reset();
        bvtest::CoreSetMenusTest::TearDown();
    }

    // The catalog shown whole, all selected.
    void ShowCatalog()
    {
        ShowWholeCatalog();
        ctx()->SelectAll();
    }
    std::vector<DBRecord> Shown()
    {
        std::vector<DBRecord> out;
        for (int i = 0; i < ctx()->Display().GetSize(); i++)
            out.push_back(ctx()->Display()[i]);
        return out;
    }
    std::string Title(int i)
    {
        const char* t = PDBgetField(ctx()->Display()[i], PDBFtitle).GetString(0);
        return t ? t : "";
    }
    int Asked() const
    {
        int n = 0;
        for (const std::string& call : gui->windows.calls)
            n += call.compare(0, 3, "Ask") == 0 || call.compare(0, 10, "EditFields") == 0;
        return n;
    }

    std::string path;
    std::unique_ptr<PContext> holder;
};

TEST_F(ReadOnlyCatalog, EveryChangeOfItsRecordsIsRefusedBeforeItIsMade)
{
    struct Case {
        const char* name;
        std::function<void()> command;
        const char* said = kRefusal;
    };
    const Case cases[] = {
        {"Set Subject", [] { setField(PDBFsubject, nullptr, nullptr, 0, "harbour"); }},
        {"Set Album", [] { setField(PDBFalbum, nullptr, nullptr, 0, "Best"); }},
        {"Set Keyword", [] { setField(PDBFkeyword, nullptr, nullptr, 0, "sea"); }},
        {"Set Owner", [] { setField(PDBFowner, nullptr, nullptr, 0, "Ann"); }},
        {"Set Title", [] { setField(PDBFtitle, nullptr, nullptr, 0, ""); }},
        {"Set Comment", [] { setField(PDBFcomment, nullptr, nullptr, 0, "cold"); }},
        {"Set Other", [] { setOther("Aperture"); }},
        {"Set Date", [] { setOther("CapDate"); }},
        {"Repeat Set",
         [] {
             repeatSetting(PDBFtitle, "Again");
             repeatSetField(gSetMenus->repeat);
         }},
        {"Caption",
         [this] {
             ctx()->SelectNone();
             ctx()->Select(1, true);
             main->SetCaption(nullptr);
         }},
        {"Hand order",
         [this] {
             ctx()->SelectNone();
             ctx()->Select(2, true);
             main->SetPosition(0);
         }},
        {"Set Position",
         [this] {
             ctx()->SelectNone();
             ctx()->Select(2, true);
             setPosition(-1);
         }},
        {"Density", [] { setDensity(0); }},
        {"Reorient", [this] { main->Reorient(PC_ROTATE_RIGHT); }},
        {"Adjust Time", [] { adjustDate(); }},
        {"Rename", [] { renameFiles(); }, "Cannot rename image(s) in read-only catalog"},
        {"Add", [this] { main->AddRecords(); }},
    };
    for (const Case& c : cases) {
        ShowCatalog();
        std::strcpy(main->album(), "Trip");
        const std::vector<DBRecord> before = Shown();
        const std::string recent = ctx()->GetDBHeader()->GetNRecent("RecentSubject") > 0
                                       ? ctx()->GetDBHeader()->GetRecent("RecentSubject", 0)
                                       : "";
        const int asked = Asked();
        gui->windows.answers = {QB_ANSWER_OK};
        gui->windows.texts = {"Sunset"};
        msgs.Clear();
        c.command();
        EXPECT_EQ(msgs.Count(DMCinput, c.said), 1) << c.name << msgs.Dump();
        EXPECT_EQ(Asked(), asked) << c.name;
        EXPECT_FALSE(main->ChangePending()) << c.name;
        ASSERT_EQ(ctx()->Display().GetSize(), 3) << c.name;
        for (int i = 0; i < 3; i++)
            EXPECT_TRUE(ctx()->Display()[i] == before[(size_t)i]) << c.name << " " << i;
        EXPECT_EQ(gui->frame->Count("EchoAction"), 0) << c.name;
        EXPECT_EQ(ctx()->GetDBHeader()->GetNRecent("RecentSubject") > 0
                      ? ctx()->GetDBHeader()->GetRecent("RecentSubject", 0)
                      : "",
                  recent)
            << c.name;
        main->album()[0] = '\0';
    }
    // Nothing was recorded to undo or redo.
    EXPECT_FALSE(main->Undo());
    EXPECT_FALSE(main->Redo());
}

// Commands that do not ask first (the Info dialog, the viewer) are refused
// by the change itself: the record they were handed shows no edit once the
// change ends, and the grid never did.
TEST_F(ReadOnlyCatalog, AChangeStartedAnywayKeepsTheShownRecord)
{
    ShowCatalog();
    const std::vector<DBRecord> before = Shown();
    for (bool complete : {true, false}) {
        msgs.Clear();
        main->NewChange("Set Title");
        DBRecord& edited = main->ChangeRecord(1);
        const int title = DBFieldID::XlateID(edited.GetFieldInfo(), &PDBFInfo, PDBFtitle);
        ASSERT_TRUE(edited.SetField(title, "Sunset"));
        EXPECT_EQ(Title(1), "") << "the grid shows no edit that is not kept";
        if (complete) {
            EXPECT_EQ(main->CompleteChange(), 0);
            EXPECT_EQ(msgs.Count(DMCinput, kRefusal), 1) << msgs.Dump();
        } else {
            main->NoChange();
        }
        EXPECT_FALSE(main->ChangePending());
        EXPECT_TRUE(edited == before[1]) << "a caller still reading it sees no edit";
        for (int i = 0; i < 3; i++)
            EXPECT_TRUE(ctx()->Display()[i] == before[(size_t)i]) << i;
    }
    // The file keeps its records: the holder sees no title.
    holder.reset();
    main->CloseCatalog();
    ASSERT_TRUE(main->OpenCatalog(path.c_str()));
    ASSERT_FALSE(ctx()->ReadOnly());
    EXPECT_EQ(ctx()->GetDB()->TotalRecords(), 3);
    ShowCatalog();
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Title(i), "") << i;
}

// A folder showing a catalogued picture and one outside the catalog: the
// outside one takes the title, and the shadow catalog keeps it; a
// selection holding a catalogued one is refused whole.
TEST_F(ReadOnlyCatalog, PicturesOutsideItStayEditable)
{
    Show(2, 2);
    ASSERT_EQ(ctx()->TotalCommon(), 1);
    ctx()->SelectAll();
    msgs.Clear();
    setField(PDBFtitle, nullptr, nullptr, 0, "Sunset");
    EXPECT_EQ(msgs.Count(DMCinput, kRefusal), 1);
    EXPECT_EQ(Title(0), "");
    EXPECT_EQ(Title(1), "");

    ctx()->SelectNone();
    ctx()->Select(1, true);
    msgs.Clear();
    setField(PDBFtitle, nullptr, nullptr, 0, "Sunset");
    EXPECT_EQ(msgs.Count(DMCinput, kRefusal), 0) << msgs.Dump();
    EXPECT_EQ(Title(1), "Sunset");
    EXPECT_EQ(Title(0), "");
    // Shown again, the picture takes its title back from the shadow.
    Show(2, 2);
    EXPECT_EQ(Title(1), "Sunset");
    EXPECT_EQ(Title(0), "");

    // Renaming the catalogued file would leave its record behind.
    ctx()->SelectNone();
    ctx()->Select(0, true);
    msgs.Clear();
    const int asked = Asked();
    renameFiles();
    EXPECT_EQ(msgs.Count(DMCinput, kRefusal), 1) << msgs.Dump();
    EXPECT_EQ(Asked(), asked);
}

// The same commands change a writable catalog as before.
TEST_F(ReadOnlyCatalog, AWritableCatalogIsChangedAsBefore)
{
    holder.reset();
    main->CloseCatalog();
    ASSERT_TRUE(main->OpenCatalog(path.c_str()));
    ASSERT_FALSE(ctx()->ReadOnly());
    ShowCatalog();
    msgs.Clear();
    setField(PDBFtitle, nullptr, nullptr, 0, "Sunset");
    EXPECT_EQ(msgs.Count(DMCinput, kRefusal), 0);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Title(i), "Sunset") << i;
    EXPECT_EQ(gui->frame->Count("EchoAction"), 1);
}

} // namespace
