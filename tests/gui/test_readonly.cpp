// A catalog whose write lock another program holds opens read-only in the
// main frame; Set > Title there is refused with the reason, asks nothing,
// and the grid goes on showing the pictures as they were.

#include <string>

#include <gtest/gtest.h>

#include <wx/image.h>

#include "brevantoria_frame.h"
#include "browser_window.h"
#include "mainids.h"
#include "pmainw.h"
#include "support/controllerfixture.h"
#include "support/framefixture.h"
#include "support/msgcapture.h"
#include "support/wxtestapp.h"

namespace {

class ReadOnlyFrameTest : public bvtest::FrameFixture {
protected:
    void Choose(int id) { SendMenu(id); }
    // Pictures 0 .. n-1 catalogued in path by a writable open.
    void Catalogue(const std::string& path, int n)
    {
        ASSERT_TRUE(gMain->OpenCatalog(path.c_str()));
        PContext* ctx = gMain->catalog();
        ctx->Clear(nullptr);
        ctx->SetSource("/photos");
        for (int i = 0; i < n; i++)
            ctx->Display().NewRecord() = bvtest::SamplePhoto(i);
        ctx->Reconcile();
        ctx->SelectNone();
        ASSERT_EQ(ctx->AddRecords(), n);
        gMain->CloseCatalog();
    }
    // The catalog in the grid, every picture selected.
    void ShowCatalogSelected()
    {
        PContext* ctx = gMain->catalog();
        gMain->LoadingRecords(nullptr);
        DBRecordList& shown = ctx->Display();
        const int n = (int)ctx->GetDB()->TotalRecords();
        shown.Resize(n);
        shown.Resize(ctx->GetDB()->GetRecords(shown.Array(), n, 0));
        ctx->SetSource("*DB");
        gMain->LoadedRecords(0);
        frame->SelectAll();
        bvtest::Yield(10);
    }
    std::string Title(int i)
    {
        const char* t = PDBgetField(gMain->catalog()->Display()[i], PDBFtitle).GetString(0);
        return t ? t : "";
    }

    bvtest::MessageCapture msgs;
};

TEST_F(ReadOnlyFrameTest, SetTitleIsRefusedAndTheGridStaysAsItWas)
{
    const std::string path = File("trip.qvc");
    Catalogue(path, 3);
    PContext holder;
    ASSERT_TRUE(holder.OpenDB(path.c_str(), false));
    ASSERT_TRUE(gMain->OpenCatalog(path.c_str()));
    ASSERT_EQ(frame->GetTitle(), "Brevantoria - trip (Read-Only)");
    ShowCatalogSelected();
    ASSERT_EQ(gMain->catalog()->TotalSelected(), 3);
    const wxImage before = bvtest::ShownPixels(frame->grid());

    // Were the title asked, it would be given.
    doubles->windows.answers = {QB_ANSWER_OK};
    doubles->windows.texts = {"Sunset"};
    msgs.Clear();
    Choose(MID_SET_TITLE);
    frame->grid()->Refresh(false);
    frame->grid()->Update();
    bvtest::Yield(10);

    EXPECT_EQ(msgs.Count(DMCinput, "Read-only catalog 'trip' cannot be changed"), 1)
        << msgs.Dump();
    EXPECT_EQ(doubles->windows.Count("AskFieldValue"), 0);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Title(i), "") << i;
    const wxImage after = bvtest::ShownPixels(frame->grid());
    ASSERT_TRUE(before.IsOk() && after.IsOk());
    ASSERT_EQ(before.GetSize(), after.GetSize());
    const size_t bytes = (size_t)before.GetWidth() * (size_t)before.GetHeight() * 3;
    size_t changed = 0;
    for (size_t k = 0; k < bytes; k++)
        changed += before.GetData()[k] != after.GetData()[k];
    EXPECT_EQ(changed, 0u) << "the grid changed";
    bvtest::SaveScreenshot(frame, "readonly_set_title");
}

} // namespace
