// The search dialog under a display: its first look, its refresh at every
// showing, a search typed and pressed as a person would, the List buttons
// and closing.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/dialogcheck.h"
#include "app/search_fixture.h"
#include "psearch_dialog.h"

namespace {

using bvtest::ClickOn;
using bvtest::PressButton;
using bvtest::Yield;

// Drives the search dialog through its real controls, found by window id. Each test makes one
// dialog with Make(), sets choices or values, then sends an event, presses a button or runs the
// dialog modally, and reads the result from the controls, the messages or the catalog display.
// Setting a control from code sends no event in wxWidgets, so tests that need the dialog to react
// pass the event on themselves or simulate a person's input. The tests share the dialog pointer,
// which TearDown uses to destroy the dialog before the base fixture goes.
class SearchDialogTest : public bvtest::SearchDialogCatalogTest {
protected:
    void TearDown() override
    {
        // Destroy() on a top-level window only queues the deletion, so the Yield() below lets it
        // happen while the fixture's catalog and main window still exist. The pointer is null when
        // a test has already closed its dialog for good.
        if (dialog)
            dialog->Destroy();
        Yield();
        bvtest::SearchDialogCatalogTest::TearDown();
    }
    Search* Make()
    {
        dialog = new Search(Parent());
        return dialog;
    }
    template <class T> T* Control(int id) const
    {
        // A missing window and one of another class both end as null here, and the failure names
        // the id.
        T* c = dynamic_cast<T*>(dialog->FindWindow(id));
        EXPECT_NE(c, nullptr) << id;
        return c;
    }
    wxChoice* Choice(int id) const { return Control<wxChoice>(id); }
    Search* dialog = nullptr;
};

TEST_F(SearchDialogTest, NewDialogOffersEditableFieldsInByteOrder)
{
    Make();
    EXPECT_EQ(gFind, dialog);
    EXPECT_EQ(dialog->GetTitle(), "Find");
    EXPECT_EQ(dialog->GetId(), ID_SEARCH);
    wxChoice* fields = Choice(ID_SEARCH1);
    const std::vector<std::string> names = SearchFieldNames(SearchFieldTable());
    ASSERT_EQ(fields->GetCount(), names.size());
    // In byte order 'S' (0x53) comes before 'l' (0x6C), so "ASA" precedes "Album"; an order that
    // ignores case would swap them.
    EXPECT_EQ(fields->GetString(0), "ASA") << "upper case first";
    EXPECT_EQ(fields->GetString(1), "Album");
    for (const char* hidden : {"HashVal", "ModTime", "Position", "Crop", "Orient", "Flip",
                               "RedEye", "SpotExp", "StoNits"})
        EXPECT_EQ(fields->FindString(hidden, true), wxNOT_FOUND) << hidden;
    EXPECT_EQ(fields->GetSelection(), 0);
    EXPECT_EQ(Choice(ID_SEARCH2)->GetSelection(), 0);
    EXPECT_EQ(Choice(ID_HOW1)->GetStringSelection(), "contains");
    EXPECT_EQ(Choice(ID_HOW2)->GetStringSelection(), "is");
    EXPECT_EQ(Choice(ID_CONJ)->GetSelection(), SC_NONE);
    // With no join the whole second row is off. ID_UPPER1 is off for another reason: "contains"
    // takes one value, not a range.
    for (int id : {ID_SEARCH2, ID_LIST2, ID_HOW2, ID_VALUE2, ID_UPPER2, ID_UPPER1})
        EXPECT_FALSE(dialog->FindWindow(id)->IsEnabled()) << id;
    EXPECT_TRUE(dialog->FindWindow(wxID_FIND)->IsEnabled());
    EXPECT_EQ(dialog->FindWindow(ID_LIST1)->GetToolTipText(), "List unique values");
}

TEST_F(SearchDialogTest, EveryShowingRefreshesFieldsAndSearchButton)
{
    main->CloseCatalog();
    Make();
    EXPECT_FALSE(dialog->FindWindow(wxID_FIND)->IsEnabled()) << "no catalog";
    // Picked while the dialog is hidden and no catalog is open, so the check after the showing
    // proves that the refresh keeps a choice instead of going back to the first entry.
    Choice(ID_SEARCH1)->SetStringSelection("Subject");
    ASSERT_TRUE(main->OpenCatalog(Catalog("search").c_str()));
    // The expectation dismisses the dialog with Cancel as soon as it is modal, so ShowModal()
    // returns and leaves the refreshed controls to be read.
    wxTEST_DIALOG(dialog->ShowModal(), wxExpectDismissableModal<Search>(wxID_CANCEL));
    EXPECT_TRUE(dialog->FindWindow(wxID_FIND)->IsEnabled());
    EXPECT_EQ(Choice(ID_SEARCH1)->GetStringSelection(), "Subject") << "kept";
    main->CloseCatalog();
    wxTEST_DIALOG(dialog->ShowModal(), wxExpectDismissableModal<Search>(wxID_CANCEL));
    EXPECT_FALSE(dialog->FindWindow(wxID_FIND)->IsEnabled());
}

TEST_F(SearchDialogTest, ChoicesKeepTheRowsConsistent)
{
    Make();
    Choice(ID_SEARCH1)->SetStringSelection("Subject");
    // SetStringSelection() sends no wxEVT_CHOICE, so the handler that updates the description runs
    // only because the event is passed on by hand.
    wxCommandEvent pick(wxEVT_CHOICE, ID_SEARCH1);
    dialog->GetEventHandler()->ProcessEvent(pick);
    // The description is reached as the sibling just before the List button, so this depends on
    // the order in which the dialog creates its children.
    wxStaticText* desc = dynamic_cast<wxStaticText*>(
        dialog->FindWindow(ID_LIST1)->GetPrevSibling());
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->GetLabel(), "General Subject");
    // The kind constants double as positions in the choice, so the order of the entries and the
    // enum must agree.
    Choice(ID_HOW1)->SetSelection(SH_BETWEEN);
    wxCommandEvent kind(wxEVT_CHOICE, ID_HOW1);
    dialog->GetEventHandler()->ProcessEvent(kind);
    EXPECT_TRUE(dialog->FindWindow(ID_UPPER1)->IsEnabled());
    Choice(ID_CONJ)->SetSelection(SC_OR);
    wxCommandEvent join(wxEVT_CHOICE, ID_CONJ);
    dialog->GetEventHandler()->ProcessEvent(join);
    for (int id : {ID_SEARCH2, ID_LIST2, ID_HOW2, ID_VALUE2})
        EXPECT_TRUE(dialog->FindWindow(id)->IsEnabled()) << id;
    EXPECT_FALSE(dialog->FindWindow(ID_UPPER2)->IsEnabled()) << "second kind is \"is\"";
}

// A person picks the join and the second field, types both values and
// presses Search.
TEST_F(SearchDialogTest, TypedSearchLoadsMatchingRecords)
{
    Make();
    Choice(ID_SEARCH1)->SetStringSelection("Subject");
    int answer = 0;
    // ShowModal() blocks until the dialog closes, so the input is handed over beforehand and runs
    // once the dialog is up.
    bvtest::WhenShown act([this](wxDialog*) {
        wxUIActionSimulator sim;
        // Select() acts on the control that has the focus, so each choice is focused first and
        // events are run before and after.
        Choice(ID_CONJ)->SetFocus();
        Yield(3);
        EXPECT_TRUE(sim.Select("OR"));
        Yield(3);
        // The second field can take the focus only after the dialog has handled the join, because
        // it is disabled while the join is none.
        Choice(ID_SEARCH2)->SetFocus();
        Yield(3);
        EXPECT_TRUE(sim.Select("Quality"));
        Yield(3);
        ClickOn(dialog->FindWindow(ID_VALUE1));
        sim.Text("beach");
        ClickOn(dialog->FindWindow(ID_VALUE2));
        sim.Text("100");
        Yield(3);
        ClickOn(dialog->FindWindow(wxID_FIND));
    });
    answer = dialog->ShowModal();
    EXPECT_EQ(act.shown, 1);
    EXPECT_EQ(answer, wxID_FIND);
    EXPECT_FALSE(dialog->IsShown());
    // The kinds stay at their defaults, so the files are those whose Subject contains "beach" or
    // whose Quality is 100.
    EXPECT_EQ(ShownFiles(), (std::set<std::string>{"r0", "r1", "r2", "r3"}));
}

TEST_F(SearchDialogTest, InvalidSearchClosesAndKeepsTheDisplay)
{
    Make();
    ShowRecords();
    Choice(ID_SEARCH1)->SetStringSelection("Quality");
    Choice(ID_HOW1)->SetSelection(SH_IS);
    // 1e999 is beyond the range of a double, which ends near 1.8e308, so the text looks like a
    // number but cannot be used as one.
    Control<wxTextCtrl>(ID_VALUE1)->ChangeValue("1e999");
    int answer = 0;
    bvtest::WhenShown act([](wxDialog* d) { PressButton(d, wxID_FIND); });
    answer = dialog->ShowModal();
    // The dialog closes with the same answer as for a good search; only the message and the
    // unchanged source tell the two apart.
    EXPECT_EQ(answer, wxID_FIND);
    EXPECT_TRUE(msgs.Has(DMCinput, "Invalid search"));
    EXPECT_STREQ(ctx()->GetSource(), "/photos");
}

TEST_F(SearchDialogTest, ListWritesValuesAgainIntoTheSameWindow)
{
    Make();
    Choice(ID_SEARCH1)->SetStringSelection("Owner");
    dialog->Update();
    PressButton(dialog, ID_LIST1);
    ReportWindowOps* report = dialog->Details(1);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->Window()->GetTitle(), "Values");
    EXPECT_TRUE(report->Window()->IsShown());
    const wxString text = report->text()->GetValue();
    // The heading uses the field's description, "Content Owner", not the name "Owner" picked in
    // the choice.
    EXPECT_EQ(text, "2 values for Content Owner:\n\nAnn\nBob\n");
    PressButton(dialog, ID_LIST1);
    EXPECT_EQ(dialog->Details(1), report);
    // Equal text after a second press shows that the values replace the old ones instead of being
    // appended.
    EXPECT_EQ(report->text()->GetValue(), text);
    EXPECT_EQ(dialogs->host.Count("NewReportWindow"), 1);
}

TEST_F(SearchDialogTest, ClosingHidesAndKeepsTheDialog)
{
    Make();
    dialog->Show();
    Yield();
    PressButton(dialog, ID_LIST1);
    Choice(ID_CONJ)->SetSelection(SC_AND);
    dialog->Update();
    PressButton(dialog, ID_LIST2);
    // Close() returns false because the dialog vetoes it and hides itself instead, which keeps its
    // settings.
    EXPECT_FALSE(dialog->Close());
    Yield();
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_EQ(gFind, dialog) << "kept for the next Find";
    // A report window may never have been made or may be hidden; both count as closed.
    for (int n : {1, 2})
        EXPECT_TRUE(!dialog->Details(n) || !dialog->Details(n)->Window()->IsShown()) << n;
    // A forced close cannot be vetoed, so this one deletes the dialog. The pointer is cleared
    // below so that TearDown does not destroy it again.
    dialog->Close(true);
    Yield();
    dialog = nullptr;
    EXPECT_EQ(gFind, nullptr);
}

TEST_F(SearchDialogTest, LooksWholeAndApart)
{
    Make();
    dialog->Show();
    Yield(10);
    for (const char* label : {"List", "Search", "Select", "Cancel"}) {
        bool found = false;
        // Only direct children are searched, so a button moved into a panel would no longer be
        // found.
        for (wxWindow* child : dialog->GetChildren())
            found = found || child->GetLabel() == label;
        EXPECT_TRUE(found) << label;
    }
    bvtest::ExpectWholeAndApart(dialog);
    bvtest::ShotNotBlank(dialog, "search_dialog");
}

} // namespace
