// The shown main frame over a catalog whose writes fail as on a full disk:
// the box that says so, with the reason, over the frame; Exit asking
// before the changes go, kept open on Cancel; Try Again once space is
// freed writes every change, and the next start finds them all.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/testing.h>

#include "dbjournal.h"
#include "mainids.h"
#include "programdialoghost.h"
#include "questiondialog.h"
#include "support/controllerfixture.h"
#include "support/expectdialogs.h"
#include "support/framefixture.h"
#include "support/idlehost.h"
#include "support/idlesyncfixture.h"

namespace {

enum { PHOTOS = 6 };

class UnwrittenExit : public bvtest::FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        InstallDialogHost(frame);  // the real boxes, as the program shows them
        path = File("Day.qvc");
        ASSERT_TRUE(gMain->OpenCatalog(path.c_str()));
        gMain->idleSync()->SetHost(&host);
        PContext* ctx = gMain->catalog();
        ctx->Clear(nullptr);
        ctx->SetSource("/photos");
        for (int k = 0; k < PHOTOS; k++)
            ctx->Display().NewRecord() = bvtest::SamplePhoto(k, ctx->Display().GetFieldInfo());
        ctx->Reconcile();
        ctx->SelectNone();
    }
    void TearDown() override
    {
        if (gMain)
            gMain->idleSync()->SetHost(nullptr);
        RemoveDialogHost();
        FrameFixture::TearDown();
    }
    // The subjects of the catalog's records as the next start reads them.
    std::vector<std::string> NextStart() const
    {
        PContext next;
        std::vector<std::string> subjects;
        if (!next.OpenDB(path.c_str(), true))
            return subjects;
        std::vector<DBRecord> records((size_t)next.GetDB()->TotalRecords());
        const int n = next.GetDB()->GetRecords(records.data(), (int)records.size(), 0);
        for (int k = 0; k < n; k++)
            subjects.push_back(PDBgetField(records[(size_t)k], PDBFsubject).GetString(0));
        next.CloseDB();
        return subjects;
    }
    std::string Status() const
    {
        return std::string(frame->GetStatusBar()->GetStatusText(0).utf8_str());
    }

    // A command of the frame as a click on its button runs it; with
    // nothing selected Show Info opens nothing.
    void RunACommand()
    {
        wxWindow* button = frame->FindWindow(MID_SHOW_INFO);
        button->Enable();
        wxCommandEvent click(wxEVT_BUTTON, MID_SHOW_INFO);
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
    }

    std::string path;
    bvtest::ScriptedIdleHost host;
};

TEST_F(UnwrittenExit, BoxOnceThenExitAsksAndTryAgainKeepsEveryChange)
{
    PContext* ctx = gMain->catalog();
    wxString box;
    {
        bvtest::FullDisk full;
        ASSERT_EQ(ctx->AddRecords(), PHOTOS);
        gMain->NewChange("Set");
        for (int i = 0; i < PHOTOS; i++)
            gMain->ChangeRecord(i).SetField(PDBFsubject, "Quay");
        ASSERT_EQ(gMain->CompleteChange(), PHOTOS) << "reported as made";
        wxTEST_DIALOG(host.Advance(1000), bvtest::ExpectSetDialog<wxMessageDialog>(
                                              [&](wxMessageDialog* d) {
                                                  box = d->GetMessage();
                                                  EXPECT_EQ(d->GetTitle(), "Catalog Not Written");
                                                  EXPECT_EQ(d->GetParent(), frame);
                                              },
                                              wxID_OK));
        EXPECT_NE(box.find("catalog '" + path + "'"), wxString::npos) << box;
        EXPECT_NE(box.find("No space left on device"), wxString::npos) << box;
        host.Advance(5000);  // the retries are quiet: a second box would wait here

        // Exit, kept open: the frame stays with its changes waiting.
        wxString question;
        wxTEST_DIALOG(frame->Close(false), bvtest::ExpectSetDialog<QuestionDialog>(
                                               [&](QuestionDialog* q) {
                                                   question = q->messageControl()->GetLabel();
                                               },
                                               wxID_CANCEL));
        EXPECT_NE(question.find("could not be written"), wxString::npos) << question;
        bvtest::Yield(3);
        EXPECT_FALSE(frame->IsBeingDeleted());
        EXPECT_TRUE(frame->IsShown());
        EXPECT_EQ(gMain->idleSync()->State(), ISfailed);

        // Exit again: the person frees space, then Try Again.
        Brevantoria_Frame* closing = frame;
        wxTEST_DIALOG(closing->Close(false),
                      bvtest::ExpectSetDialog<QuestionDialog>(
                          [&](QuestionDialog*) { dbj_calls = full.saved; }, wxID_YES));
        frame = nullptr;  // destroyed by its close
    }
    bvtest::Yield(3);
    EXPECT_EQ(gMain->idleSync()->State(), ISclean);
    // The program's exit: the controller goes with the catalog.
    delete gMain;
    gMain = new PMainWindow;
    EXPECT_EQ(NextStart(), std::vector<std::string>(PHOTOS, "Quay"));
}

// The sync's warning that the message router put in the status field
// outlasts the commands run while the writes still fail, and goes once a
// retry succeeds.
TEST_F(UnwrittenExit, StatusWarningGoesWhenARetrySucceeds)
{
    ASSERT_EQ(gMain->catalog()->AddRecords(), PHOTOS);
    {
        bvtest::FullDisk full;
        wxTEST_DIALOG(host.Advance(1000), wxExpectModal<wxMessageDialog>(wxID_OK));
        frame->ShowStatus(gMain->idleSync()->FailText());
        ASSERT_EQ(Status(), gMain->idleSync()->FailText());
        RunACommand();
        EXPECT_EQ(Status(), gMain->idleSync()->FailText()) << "the cause is not gone";
    }
    host.Advance(1000);
    EXPECT_EQ(Status(), "");
    RunACommand();
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(NextStart().size(), (size_t)PHOTOS);
}

} // namespace
