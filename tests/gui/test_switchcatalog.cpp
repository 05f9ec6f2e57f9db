// File > Switch Catalog > New... in the shown main frame while the Keyword
// list's pick is shown: the grid, the value lists and Info hold nothing of
// the catalog that was closed.

#include <string>

#include <gtest/gtest.h>

#include <wx/listbox.h>
#include <wx/textctrl.h>

#include "app/dialogcheck.h"
#include "bv_select.h"
#include "browser_window.h"
#include "newcatalog.h"
#include "pipeline/test_thumb_util.h"
#include "support/controllerfixture.h"
#include "support/framefixture.h"
#include "support/listpick.h"
#include "support/msgcapture.h"

namespace {

class SwitchCatalog : public bvtest::FrameFixture {
protected:
    void Choose(int id)
    {
        SendMenu(id);
        bvtest::Yield(3);
    }
    wxListBox* Keywords() const
    {
        return static_cast<wxListBox*>(frame->FindWindow(MID_KEYWORD_LIST));
    }
    // A double click on a value as the list box reports it.
    void LoadValue(wxListBox* box, const wxString& value) { bvtest::DoubleClickValue(box, value); }
    // A catalog of three pictures of a folder, all with one keyword.
    void MakeCatalog(const std::string& path, const std::string& folder)
    {
        ASSERT_TRUE(gMain->OpenCatalog(path.c_str()));
        ASSERT_EQ(gContext.folder_tab().load_folder(folder), 3);
        PContext* ctx = gMain->catalog();
        ctx->SelectAll();
        doubles->windows.texts = {"Quay"};  // the subject Add asks for
        ASSERT_EQ(gMain->AddRecords(), 3);
        ASSERT_EQ(gContext.folder_tab().load_folder(folder), 3);
        const DBRecordList& shown = ctx->Display();
        const int f = DBFieldID::XlateID(shown.GetFieldInfo(), &PDBFInfo, PDBFkeyword);
        gMain->NewChange("Set");
        for (int i = 0; i < shown.GetSize(); i++)
            gMain->ChangeRecord(i).SetField(f, "harbour");
        ASSERT_EQ(gMain->CompleteChange(), 3);
        gMain->UpdateSelectors();
    }

    bvtest::TempDir photos;
};

TEST_F(SwitchCatalog, NewCatalogShowsNothingOfTheOldKeywordPick)
{
    thumbt::RegisterReaders();
    for (int k = 0; k < 3; k++)
        thumbt::WriteJpeg(photos.File("p" + std::to_string(k) + ".jpg"), 64, 48, k);
    MakeCatalog(File("Old.qvc"), photos.path());
    LoadValue(Keywords(), "harbour");
    ASSERT_EQ(frame->grid()->th_num(), 3);
    ASSERT_STREQ(gMain->context()->GetSource(), "*DB");
    // A day of the timeline picked too: its items point into the old
    // catalog's timeline, which the switch frees.
    TreeControlOps* timeline = gContext.timeline_tab().control();
    wxTreeItemId leaf = timeline->GetRootItem();
    wxTreeItemIdValue cookie;
    while (leaf.IsOk() && timeline->ItemHasChildren(leaf))
        leaf = timeline->GetFirstChild(leaf, cookie);
    ASSERT_TRUE(leaf.IsOk());
    timeline->SelectItem(leaf, true);
    bvtest::Yield(3);
    ASSERT_EQ(gMain->context()->TotalSelected(), 3);

    bvtest::WhenShown answer([](wxDialog* d) {
        static_cast<NewCatalog*>(d)->name_text->SetValue("Fresh");
        bvtest::PressButton(d, wxID_SAVE);
    });
    Choose(MID_NEW_CATALOG);
    ASSERT_EQ(answer.shown, 1);
    EXPECT_EQ(frame->GetTitle(), "Brevantoria - Fresh");
    EXPECT_EQ(Message(), "Empty catalog");
    EXPECT_EQ(frame->grid()->th_num(), 0);
    EXPECT_EQ(gMain->context()->Display().GetSize(), 0);
    EXPECT_EQ(Keywords()->GetCount(), 0u);
    EXPECT_EQ(timeline->GetCount(), 0u);

    Choose(MID_SELECT_ALL);
    Choose(MID_SHOW_INFO);
    EXPECT_EQ(gInfo, nullptr);
    EXPECT_EQ(Message(), "Selection is empty");
}

// A catalog cut short, chosen through Other... or through the recent
// list, opens read-only with the reason; adding the folder's pictures to
// it and closing it leave its bytes as they were.
TEST_F(SwitchCatalog, ACutCatalogOpensReadOnlyAndIsNeverWritten)
{
    thumbt::RegisterReaders();
    for (int k = 0; k < 3; k++)
        thumbt::WriteJpeg(photos.File("p" + std::to_string(k) + ".jpg"), 64, 48, k);
    const std::string path = File("Cut.qvc");
    MakeCatalog(path, photos.path());
    gMain->CloseCatalog();
    std::string bytes = bvtest::ReadFile(path);
    bytes.resize(bytes.size() - 1000);
    ASSERT_TRUE(bvtest::WriteFile(path, bytes));
    for (const bool recent : {false, true}) {
        SCOPED_TRACE(recent ? "recent list" : "Other...");
        bvtest::MessageCapture msgs;
        if (recent) {
            bvtest::SetRecentCatalogs({File("Other.qvc"), path});
            frame->menu_sync();
            Choose(MID_CATALOG_1);
        } else {
            doubles->windows.texts = {path};
            Choose(MID_OTHER_CATALOG);
        }
        const std::string damaged = "catalog '" + path + "' is damaged: it ends inside a block";
        EXPECT_TRUE(msgs.Has(DMCdata, damaged)) << msgs.Dump();
        EXPECT_EQ(doubles->windows.Last(), "Alert(" + damaged + ")");
        EXPECT_FALSE(msgs.Has("Opened new catalog '" + path + "'"));
        EXPECT_EQ(frame->GetTitle(), "Brevantoria - Cut (Read-Only)");
        EXPECT_EQ(Message(), "0 record catalog");
        ASSERT_EQ(gContext.folder_tab().load_folder(photos.path()), 3);
        Choose(MID_SELECT_ALL);
        doubles->windows.texts = {"Quay"};
        Choose(ID_ADD_TO_CATALOG);
        EXPECT_EQ(gMain->catalog()->GetDB()->TotalRecords(), 0);
        Choose(MID_CLOSE_CATALOG);
        EXPECT_EQ(frame->GetTitle(), "Brevantoria");
        EXPECT_TRUE(bvtest::ReadFile(path) == bytes) << "the file changed";
    }
}

} // namespace
