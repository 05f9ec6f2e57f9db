// Pictures in no catalog, whose changes only the shadow catalog keeps, in
// the shown main frame with the program's own boxes. While a second copy
// of the program holds the shadow catalog, Set > Title on them is refused
// at once with a box giving the reason, and nothing is shown changed that
// the exit would lose. Choosing another shadow catalog in Preferences
// while the open one cannot be written asks first: Cancel keeps it, Try
// Again writes its changes before it goes, Leave Without Them goes on.

#include <cstdio>
#include <functional>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <wx/filepicker.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "app/dialogcheck.h"
#include "dbjournal.h"
#include "mainids.h"
#include "prefdialog.h"
#include "preference.h"
#include "programdialoghost.h"
#include "questiondialog.h"
#include "support/controllerfixture.h"
#include "support/expectdialogs.h"
#include "support/framefixture.h"
#include "support/idlehost.h"
#include "support/idlesyncfixture.h"
#include "support/msgcapture.h"

namespace {

enum { PHOTOS = 3 };

class NoShadowFrame : public bvtest::FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        InstallDialogHost(frame);  // the real boxes, as the program shows them
        gMain->idleSync()->SetHost(&host);
    }
    void TearDown() override
    {
        if (gMain) {
            gMain->idleSync()->SetHost(nullptr);
            gMain->OpenShadow(nullptr);
        }
        RemoveDialogHost();
        FrameFixture::TearDown();
    }
    // The photos of a folder, none in a catalog, all selected.
    void ShowPhotos()
    {
        PContext* ctx = gMain->catalog();
        ctx->Clear(nullptr);
        ctx->SetSource("/photos");
        for (int k = 0; k < PHOTOS; k++)
            ctx->Display().NewRecord() = bvtest::SamplePhoto(k, ctx->Display().GetFieldInfo());
        ctx->Reconcile();
        gMain->BrowserRedraw();
        frame->SelectAll();
        bvtest::Yield(3);
    }
    std::string Title(int i) const
    {
        const char* t = PDBgetField(gMain->catalog()->Display()[i], PDBFtitle).GetString(0);
        return t ? t : "";
    }
    void SetAllTitles(const char* value)
    {
        gMain->NewChange("Set");
        for (int i = 0; i < PHOTOS; i++)
            gMain->ChangeRecord(i).SetField(PDBFtitle, value);
        gMain->CompleteChange();
    }

    bvtest::ScriptedIdleHost host;
};

TEST_F(NoShadowFrame, SetTitleIsRefusedWithTheReasonWhileASecondCopyHoldsTheShadowCatalog)
{
    const std::string shadow = File("Caches/Brevantoria.qvc");
    ASSERT_EQ(mkdir(File("Caches").c_str(), 0755), 0);
    PContext first;  // the copy of the program started first
    ASSERT_TRUE(first.ShadowDB(shadow.c_str()));
    EXPECT_FALSE(gMain->OpenShadow(shadow.c_str()));
    EXPECT_EQ(gMain->ShadowMissing(), "another copy of Brevantoria has it open");
    ShowPhotos();

    // The title is never asked: a real box asking it would fail here.
    wxString box;
    wxTEST_DIALOG(SendMenu(MID_SET_TITLE),
                  bvtest::ExpectSetDialog<wxMessageDialog>(
                      [&](wxMessageDialog* d) {
                          box = d->GetMessage();
                          EXPECT_EQ(d->GetTitle(), "Change Not Kept");
                          EXPECT_EQ(d->GetParent(), frame);
                      },
                      wxID_OK));
    EXPECT_NE(box.find("Pictures in no catalog cannot be changed now: the shadow catalog '" +
                       shadow + "' that keeps their changes is not open (another copy of "
                                "Brevantoria has it open)"),
              wxString::npos)
        << box;
    for (int i = 0; i < PHOTOS; i++)
        EXPECT_EQ(Title(i), "") << i;
    EXPECT_EQ(gMain->idleSync()->State(), ISclean) << "nothing waits to be lost";
    bvtest::SaveScreenshot(frame, "noshadow_set_title");

    // The change protocol itself refuses too, whichever command runs it,
    // with the box again.
    wxTEST_DIALOG(SetAllTitles("Harbour"), wxExpectModal<wxMessageDialog>(wxID_OK));
    for (int i = 0; i < PHOTOS; i++)
        EXPECT_EQ(Title(i), "") << i;

    // Once the first copy has quit, a shadow catalog that opens keeps them.
    first.ShadowDB(nullptr);
    ASSERT_TRUE(gMain->OpenShadow(shadow.c_str()));
    EXPECT_EQ(gMain->ShadowMissing(), "");
    SetAllTitles("Harbour");
    EXPECT_EQ(Title(0), "Harbour");
    host.Advance(1000);
    EXPECT_NE(bvtest::ReadFile(shadow).find("Harbour"), std::string::npos);
}

// Undoing an Add gives the added records to the shadow catalog: refused
// with the box while a second copy holds it, the catalog keeping them.
TEST_F(NoShadowFrame, UndoOfAnAddIsRefusedWhileASecondCopyHoldsTheShadowCatalog)
{
    ASSERT_TRUE(gMain->OpenCatalog(File("added.qvc").c_str()));
    ShowPhotos();
    ASSERT_EQ(gMain->catalog()->AddRecords(), PHOTOS);
    const std::string shadow = File("Caches/Brevantoria.qvc");
    ASSERT_EQ(mkdir(File("Caches").c_str(), 0755), 0);
    PContext first;  // the copy of the program started first
    ASSERT_TRUE(first.ShadowDB(shadow.c_str()));
    EXPECT_FALSE(gMain->OpenShadow(shadow.c_str()));

    bool undone = true;
    wxTEST_DIALOG(undone = gMain->Undo(),
                  bvtest::ExpectSetDialog<wxMessageDialog>(
                      [&](wxMessageDialog* d) { EXPECT_EQ(d->GetTitle(), "Change Not Kept"); },
                      wxID_OK));
    EXPECT_FALSE(undone);
    EXPECT_EQ(gMain->catalog()->GetDB()->TotalRecords(), PHOTOS);
}

// The Preferences dialog as a person uses it: the shadow catalog's path
// typed and OK; each question box answered with answer.
class PreferencesRun {
public:
    PreferencesRun(const std::string& path, int answer) : path(path), answer(answer) {}
    void operator()(wxDialog* d)
    {
        if (auto* prefs = dynamic_cast<PreferencesDialog*>(d)) {
            prefs->shadowPicker->SetPath(wxString::FromUTF8(path.c_str()));
            bvtest::PressButton(d, wxID_OK);
        } else if (auto* q = dynamic_cast<QuestionDialog*>(d)) {
            questions++;
            question = q->message();
            labels = q->button(QB_YES)->GetLabel() + "|" + q->button(QB_NO)->GetLabel() + "|" +
                     (q->button(QB_CANCEL)->IsShown() ? q->button(QB_CANCEL)->GetLabel() : "");
            if (beforeAnswer)
                beforeAnswer();
            bvtest::PressButton(d, answer);
        } else {
            other++;
            d->EndModal(wxID_OK);
        }
    }

    std::string path;
    int answer;
    std::function<void()> beforeAnswer;
    int questions = 0, other = 0;
    wxString question, labels;
};

class ShadowPreferences : public NoShadowFrame {
protected:
    void SetUp() override
    {
        NoShadowFrame::SetUp();
        oldPath = File("Disk/Shadow.qvc");
        newPath = File("Other/Brevantoria.qvc");
        std::snprintf(gShadowCatalog, PREF_PATH_SIZE, "%s", oldPath.c_str());
        ASSERT_TRUE(gMain->OpenShadow(gShadowCatalog));
        ShowPhotos();
    }
    // Titles set while the shadow catalog's disk is full; the box that
    // says so answered.
    void TitlesNotWritten(bvtest::FullDiskFor&)
    {
        SetAllTitles("Harbour");
        wxTEST_DIALOG(host.Advance(1000), wxExpectModal<wxMessageDialog>(wxID_OK));
        ASSERT_TRUE(gMain->catalog()->ShadowUnwritten());
    }
    // The Preferences command of the frame, its boxes answered by run.
    void Preferences(PreferencesRun& run)
    {
        bvtest::WhenShown shown([&](wxDialog* d) { run(d); });
        SendMenu(MID_PREFERENCES);
    }

    std::string oldPath, newPath;
};

TEST_F(ShadowPreferences, CancelKeepsTheUnwrittenShadowCatalogAndTryAgainWritesItFirst)
{
    bvtest::FullDiskFor full("Disk");
    TitlesNotWritten(full);
    EXPECT_STREQ(gMain->idleSync()->FailText(),
                 "Could not sync the shadow catalog; trying again when idle");

    PreferencesRun cancel(newPath, wxID_CANCEL);
    Preferences(cancel);
    EXPECT_EQ(cancel.questions, 1);
    EXPECT_EQ(cancel.other, 0);
    EXPECT_NE(cancel.question.find("Changes to the shadow catalog '" + oldPath +
                                   "' (changes to pictures in no catalog) could not be written"),
              wxString::npos)
        << cancel.question;
    EXPECT_EQ(cancel.labels, "Try Again|Leave Without Them|Cancel");
    EXPECT_STREQ(gShadowCatalog, oldPath.c_str());
    EXPECT_EQ(gMain->catalog()->GetShadowPath(), oldPath);
    EXPECT_TRUE(gMain->catalog()->ShadowUnwritten()) << "the changes still wait";

    // Space freed, then Try Again: written where they were, then moved on.
    PreferencesRun retry(newPath, wxID_YES);
    retry.beforeAnswer = [&] { dbj_calls = full.saved; };
    Preferences(retry);
    EXPECT_EQ(retry.questions, 1);
    EXPECT_STREQ(gShadowCatalog, newPath.c_str());
    EXPECT_EQ(gMain->catalog()->GetShadowPath(), newPath);
    EXPECT_NE(bvtest::ReadFile(oldPath).find("Harbour"), std::string::npos);
}

TEST_F(ShadowPreferences, LeaveWithoutThemMovesOnAndSaysSo)
{
    bvtest::MessageCapture msgs;
    {
        bvtest::FullDiskFor full("Disk");
        TitlesNotWritten(full);
        PreferencesRun leave(newPath, wxID_NO);
        Preferences(leave);
        EXPECT_EQ(leave.questions, 1);
        EXPECT_EQ(leave.other, 0);
    }
    EXPECT_STREQ(gShadowCatalog, newPath.c_str());
    EXPECT_EQ(gMain->catalog()->GetShadowPath(), newPath);
    EXPECT_FALSE(gMain->catalog()->ShadowUnwritten());
    EXPECT_EQ(msgs.Count(DMCwarning, "Left unwritten changes of the shadow catalog '" + oldPath +
                                         "' (changes to pictures in no catalog)"),
              1)
        << msgs.Dump();
}

// A new shadow catalog that cannot open is refused with its reason, and
// the one open before keeps the changes.
TEST_F(ShadowPreferences, OneThatCannotOpenIsRefusedAndTheOldKept)
{
    PContext other;  // a second copy holds the new one
    ASSERT_EQ(mkdir(File("Other").c_str(), 0755), 0);
    ASSERT_TRUE(other.ShadowDB(newPath.c_str()));
    bvtest::MessageCapture msgs;  // an input message: the program's alert
    ApplyShadowCatalog(newPath);
    EXPECT_EQ(msgs.Count(DMCinput, "Cannot open shadow database '" + newPath +
                                       "': another copy of Brevantoria has it open"),
              1)
        << msgs.Dump();
    EXPECT_STREQ(gShadowCatalog, oldPath.c_str());
    EXPECT_EQ(gMain->catalog()->GetShadowPath(), oldPath);
    EXPECT_EQ(gMain->ShadowMissing(), "");
    SetAllTitles("Quay");
    EXPECT_EQ(Title(0), "Quay");
}

} // namespace
