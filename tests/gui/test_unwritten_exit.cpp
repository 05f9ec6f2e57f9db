// The shown main frame over a catalog whose writes fail as on a full disk
// or because its folder was deleted: the box that says so, with the
// reason, over the frame; Exit asking before the changes go, kept open on
// Cancel; Try Again once space is freed or the folder is back writes every
// change, and the next start finds them all.

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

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
        OpenWithPhotos();
        gMain->idleSync()->SetHost(&host);
    }
    // Opens the catalog at path and shows the photos, none in it yet.
    void OpenWithPhotos()
    {
        ASSERT_TRUE(gMain->OpenCatalog(path.c_str()));
        PContext* ctx = gMain->catalog();
        ctx->Clear(nullptr);
        ctx->SetSource("/photos");
        for (int k = 0; k < PHOTOS; k++)
            ctx->Display().NewRecord() = bvtest::SamplePhoto(k, ctx->Display().GetFieldInfo());
        ctx->Reconcile();
        ctx->SelectNone();
    }
    void SetAllSubjects(const char* value)
    {
        gMain->NewChange("Set");
        for (int i = 0; i < PHOTOS; i++)
            gMain->ChangeRecord(i).SetField(PDBFsubject, value);
        ASSERT_EQ(gMain->CompleteChange(), PHOTOS) << "reported as made";
    }
    // Titles of the photos, in no catalog: the shadow catalog's.
    void SetAllTitles(const char* value)
    {
        gMain->NewChange("Set");
        for (int i = 0; i < PHOTOS; i++)
            gMain->ChangeRecord(i).SetField(PDBFtitle, value);
        gMain->CompleteChange();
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
    // After the frame closed with everything written: the program's exit
    // (the controller goes with the catalog), and every photo's subject
    // as the next start finds it.
    void ExpectAllAtTheNextStart(const char* subject)
    {
        bvtest::Yield(3);
        EXPECT_EQ(gMain->idleSync()->State(), ISclean);
        delete gMain;
        gMain = new PMainWindow;
        EXPECT_EQ(NextStart(), std::vector<std::string>(PHOTOS, subject));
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
        SetAllSubjects("Quay");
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
                                                   question = q->message();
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
    ExpectAllAtTheNextStart("Quay");
}

// The catalog's folder deleted while it is open and a change made; at
// Exit the person gives the folder back with the last good copy in it and
// answers Try Again: the whole catalog is written where it was, the copy
// kept aside untouched, and a box over the frame says so.
TEST_F(UnwrittenExit, FolderGivenBackThenTryAgainWritesEverythingAndSaysWhatWasKept)
{
    const std::string folder = File("Trip");
    const std::string found = folder + "/Trip-found.qvc";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    gMain->CloseCatalog();
    path = folder + "/Trip.qvc";
    OpenWithPhotos();
    ASSERT_EQ(gMain->catalog()->AddRecords(), PHOTOS);
    host.Advance(1000);
    ASSERT_EQ(gMain->idleSync()->State(), ISclean);
    const std::string lastGood = bvtest::ReadFile(path);

    std::filesystem::remove_all(folder);
    SetAllSubjects("Quay");
    wxString box;
    wxTEST_DIALOG(host.Advance(1000), bvtest::ExpectSetDialog<wxMessageDialog>(
                                          [&](wxMessageDialog* d) { box = d->GetMessage(); },
                                          wxID_OK));
    EXPECT_NE(box.find("was removed"), wxString::npos) << box;

    wxString question, written, title;
    wxWindow* parent = nullptr;
    Brevantoria_Frame* closing = frame;
    wxTEST_DIALOG(closing->Close(false),
                  bvtest::ExpectSetDialog<QuestionDialog>(
                      [&](QuestionDialog* q) {
                          question = q->message();
                          ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
                          ASSERT_TRUE(bvtest::WriteFile(path, lastGood));
                      },
                      wxID_YES),
                  // Any box: a question asked again is left, and fails below.
                  bvtest::ExpectAnsweredDialog<wxDialog>([&](wxDialog* d) {
                      title = d->GetTitle();
                      parent = d->GetParent();
                      auto* box = dynamic_cast<wxMessageDialog*>(d);
                      if (!box)
                          return (int)wxID_NO;
                      written = box->GetMessage();
                      return (int)wxID_OK;
                  }));
    EXPECT_NE(question.find("Give the catalog its folder '" + folder +
                            "' back (an empty folder will do), then try again"),
              wxString::npos)
        << question;
    EXPECT_EQ(title, "Catalog Written Again");
    EXPECT_EQ(parent, closing);
    EXPECT_NE(written.find("Catalog '" + path + "' was written again whole"), wxString::npos)
        << written;
    EXPECT_NE(written.find("kept as '" + found + "'"), wxString::npos) << written;
    frame = nullptr;  // destroyed by its close
    ExpectAllAtTheNextStart("Quay");
    EXPECT_EQ(bvtest::ReadFile(found), lastGood) << "never written into";
}

// The catalog's folder deleted while it is open and a change made: the
// program holds the only copy. Exit's question says the whole catalog is
// lost if the person leaves and offers to keep it in the home folder;
// kept, the next start finds the whole catalog there, with the change.
TEST_F(UnwrittenExit, ARemovedCatalogIsKeptWholeInTheHomeFolderAtExit)
{
    const std::string folder = File("Trip");
    const std::string home = File("home");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    gMain->CloseCatalog();
    path = folder + "/Trip.qvc";
    OpenWithPhotos();
    ASSERT_EQ(gMain->catalog()->AddRecords(), PHOTOS);
    host.Advance(1000);
    ASSERT_EQ(gMain->idleSync()->State(), ISclean);

    std::filesystem::remove_all(folder);
    SetAllSubjects("Quay");
    wxTEST_DIALOG(host.Advance(1000), wxExpectModal<wxMessageDialog>(wxID_OK));
    wxString question, title;
    std::vector<wxString> buttons;
    Brevantoria_Frame* closing = frame;
    wxTEST_DIALOG(closing->Close(false),
                  bvtest::ExpectSetDialog<QuestionDialog>(
                      [&](QuestionDialog* q) {
                          question = q->messageControl()->GetLabel();
                          title = q->GetTitle();
                          for (int id : {wxID_OK, wxID_YES, wxID_NO, wxID_CANCEL}) {
                              auto* b = dynamic_cast<wxButton*>(q->FindWindow(id));
                              if (b && b->IsShown())
                                  buttons.push_back(b->GetLabel());
                          }
                      },
                      wxID_OK));
    frame = nullptr;  // destroyed by its close
    setenv("HOME", savedHome.c_str(), 1);
    const std::string rescue = home + "/Trip-rescued.qvc";
    EXPECT_EQ(title, "Catalog Removed");
    EXPECT_NE(question.find("The file of catalog '" + path + "' was removed.\nThe program holds "
                            "the only copy of the whole catalog (6 records)"),
              wxString::npos)
        << question;
    EXPECT_NE(question.find("Leaving without it loses the whole catalog, not only the changes."),
              wxString::npos)
        << question;
    EXPECT_NE(question.find("Keep the catalog as '" + rescue + "'?"), wxString::npos) << question;
    EXPECT_EQ(buttons, (std::vector<wxString>{"Keep It in the Home Folder", "Try Again",
                                              "Leave Without It", "Cancel"}));
    path = rescue;
    ExpectAllAtTheNextStart("Quay");
}

// Titles set on pictures in no catalog while the shadow catalog cannot
// be written: the box and Exit's question name the shadow catalog, not
// the healthy open one; Close Catalog leaves them waiting without a
// question, and Exit asks again until they are written or left.
TEST_F(UnwrittenExit, AFailingShadowCatalogIsTheOneNamed)
{
    const std::string shadow = File("Shadow.qvc");
    ASSERT_TRUE(gMain->catalog()->ShadowDB(shadow.c_str()));
    ASSERT_TRUE(gMain->catalog()->SyncDB());
    const std::string catalogBytes = bvtest::ReadFile(path);
    wxString box, question;
    {
        bvtest::FullDiskFor full("Shadow");
        SetAllTitles("Harbour");
        wxTEST_DIALOG(host.Advance(1000), bvtest::ExpectSetDialog<wxMessageDialog>(
                                              [&](wxMessageDialog* d) { box = d->GetMessage(); },
                                              wxID_OK));
        EXPECT_NE(box.find("Cannot write the shadow catalog '" + shadow + "'"), wxString::npos)
            << box;
        EXPECT_EQ(box.find(path), wxString::npos) << box;

        // As Close Catalog asks: nothing.
        bool asked = false;
        wxTEST_DIALOG(EXPECT_TRUE(gMain->MayCloseCatalog(true)),
                      bvtest::ExpectSetDialog<QuestionDialog>(
                          [&](QuestionDialog*) { asked = true; }, wxID_CANCEL)
                          .Optional());
        EXPECT_FALSE(asked);
        gMain->CloseCatalog();
        EXPECT_TRUE(bvtest::ReadFile(path) == catalogBytes) << "the catalog is not touched";
        wxTEST_DIALOG(frame->Close(false), bvtest::ExpectSetDialog<QuestionDialog>(
                                               [&](QuestionDialog* q) {
                                                   question = q->message();
                                               },
                                               wxID_CANCEL));
        EXPECT_NE(question.find("Changes to the shadow catalog '" + shadow +
                                "' (changes to pictures in no catalog) could not be written"),
                  wxString::npos)
            << question;
        bvtest::Yield(3);
        EXPECT_TRUE(frame->IsShown());
    }
    host.Advance(1000);
    EXPECT_EQ(gMain->idleSync()->State(), ISclean);
    EXPECT_NE(bvtest::ReadFile(shadow).find("Harbour"), std::string::npos);
    gMain->catalog()->ShadowDB(nullptr);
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
