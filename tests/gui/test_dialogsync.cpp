// A change the grid shows as done is in the catalog's file before the
// person gets a dialog: the idle sync waits while a modal loop runs, and a
// dialog may stay open until the session ends. The dialogs here are the
// real ones over the shown frame; each is closed from inside its own loop
// after the test looked at the catalog's file.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>

#include "guiops.h"
#include "programdialoghost.h"
#include "psearch_dialog.h"
#include "support/controllerfixture.h"
#include "support/framefixture.h"
#include "support/idlehost.h"

namespace {

enum { PHOTOS = 4 };

class DialogSync : public bvtest::FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        InstallDialogHost(frame);
        path = File("Day.qvc");
        ASSERT_TRUE(gMain->OpenCatalog(path.c_str()));
        gMain->idleSync()->SetHost(&host);
        PContext* ctx = gMain->catalog();
        bvtest::ShowSamplePhotos(ctx, PHOTOS);
        ASSERT_EQ(ctx->AddRecords(), PHOTOS);
        ASSERT_TRUE(gMain->SyncBeforeOutside());
    }
    void TearDown() override
    {
        if (gMain)
            gMain->idleSync()->SetHost(nullptr);
        RemoveDialogHost();
        FrameFixture::TearDown();
    }
    // The change the grid shows as done, waiting for the idle sync (whose
    // clock does not move here).
    void SetSubjects(const char* value)
    {
        gMain->NewChange("Set");
        for (int i = 0; i < PHOTOS; i++)
            gMain->ChangeRecord(i).SetField(PDBFsubject, value);
        ASSERT_EQ(gMain->CompleteChange(), PHOTOS);
        ASSERT_EQ(gMain->idleSync()->State(), ISwaiting);
    }
    std::vector<std::string> SubjectsInTheFile() const { return bvtest::CatalogSubjects(path); }
    // Runs show; from inside the dialog's loop reads the file and closes
    // the modal dialog. The subjects read there.
    std::vector<std::string> SeenWhileOpen(const std::function<void()>& show)
    {
        std::vector<std::string> seen;
        bool looked = false;
        wxTheApp->CallAfter([&] {
            looked = true;
            seen = SubjectsInTheFile();
            for (wxWindow* w : wxTopLevelWindows) {
                wxDialog* d = dynamic_cast<wxDialog*>(w);
                if (d && d->IsModal())
                    d->EndModal(wxID_CANCEL);
            }
        });
        show();
        for (int k = 0; k < 50 && !looked; k++)
            bvtest::Yield(1);
        EXPECT_TRUE(looked);
        return seen;
    }

    std::string path;
    bvtest::ScriptedIdleHost host;
};

struct Opening {
    const char* name;
    std::function<void(wxFrame*)> show;
};

void PrintTo(const Opening& o, std::ostream* out) { *out << o.name; }

class DialogSyncOf : public DialogSync, public testing::WithParamInterface<Opening> {};

TEST_P(DialogSyncOf, TheChangeIsWrittenBeforeTheDialogShows)
{
    SetSubjects("Quay");
    EXPECT_EQ(SubjectsInTheFile(), std::vector<std::string>(PHOTOS, "beach")) << "not yet";
    const std::vector<std::string> seen = SeenWhileOpen([&] { GetParam().show(frame); });
    EXPECT_EQ(seen, std::vector<std::string>(PHOTOS, "Quay"));
    EXPECT_EQ(gMain->idleSync()->State(), ISclean);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogSyncOf,
    testing::Values(Opening{"TextLine",
                            [](wxFrame*) {
                                wxString answer;
                                asker().AskLine("Set Title", "Title", "", &answer);
                            }},
                    Opening{"Find", [](wxFrame* f) { showFind(f); }},
                    Opening{"Info",
                            [](wxFrame* f) {
                                gMain->SelectAndUpdate(0, true);
                                wxCommandEvent command(wxEVT_MENU, MID_SHOW_INFO);
                                f->ProcessWindowEvent(command);
                            }}),
    [](const testing::TestParamInfo<Opening>& info) { return std::string(info.param.name); });

} // namespace
