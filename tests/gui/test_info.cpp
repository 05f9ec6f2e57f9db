// The Info dialog as a person uses it over an open catalog: the first
// selected record, stepping through the selection, texts typed and left
// with Tab saved as one named change each, keywords, comments, captions,
// the pages (a screenshot of each), Open, closing, and edits that find
// their record again after a sort or refuse when it is gone.

#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "brevantoria_frame.h"
#include "infodialog.h"
#include "infotext.h"
#include "mainids.h"
#include "pimage.h"
#include "pmainw.h"
#include "preference.h"
#include "support/controllerfixture.h"
#include "support/framefixture.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

class InfoTest : public bvtest::FrameFixture {
protected:
    void SetUp() override
    {
        // The base class goes first: the frame, the folder and gMain used below are its work. A
        // failed assertion in here keeps the test body from running.
        FrameFixture::SetUp();
        const std::string path = dir.path() + "/info.qvc";
        ASSERT_TRUE(gMain->OpenCatalog(path.c_str()));
        ctx()->Clear(nullptr);
        // The ten photos are first put into the display under a folder as source and added to the
        // catalog with nothing selected. Only then is the source switched to "*DB", and the
        // display must again hold ten, now as catalog records. The tests that edit rely on this.
        ctx()->SetSource("/photos");
        for (int k = 0; k < 10; ++k)
            ctx()->Display().NewRecord() = bvtest::SamplePhoto(k);
        ctx()->Reconcile();
        ctx()->SelectNone();
        ASSERT_EQ(ctx()->AddRecords(), 10);
        gMain->SetUndoable(false);
        ctx()->SetSource("*DB");
        ctx()->Reconcile();
        ASSERT_EQ(ctx()->Display().GetSize(), 10);
    }
    PContext* ctx() { return gMain->catalog(); }
    // Selects exactly the given records, shows the dialog and returns it, or null when gInfo is no
    // Info. The old selection is dropped first because a test may call this twice. The recording
    // grid is attached on every call, so that refreshes can be counted.
    Info* Open(std::initializer_list<int> selected)
    {
        ctx()->SelectNone();
        for (int i : selected)
            ctx()->Select(i, true);
        frame->ShowInfo();
        Info* info = dynamic_cast<Info*>(gInfo);
        if (info)
            info->SetGrid(&grid);
        bvtest::Yield(3);
        return info;
    }
    // Null if the dialog has no window with this id or it is of another class; a wrong type in a
    // test therefore shows at the first use.
    template <class T> T* Control(Info* info, int id)
    {
        return dynamic_cast<T*>(info->FindWindow(id));
    }
    // Looks the record up by its place in the display each time. After a sort or a clear the same
    // index may mean another record or none, so a reference should not be kept across them.
    const DBRecord& Displayed(int i) { return ctx()->Display().GetArray()[i]; }
    // Types text into the control after clicking it, then leaves it with Tab.
    void TypeAndTab(wxWindow* control, const char* text)
    {
        // The simulated keys go to whichever window has the focus, so the events are run once
        // before typing to let the focus arrive.
        control->SetFocus();
        bvtest::Yield(3);
        wxUIActionSimulator sim;
        sim.Text(text);
        // Tab moves the focus on, and leaving the control is what saves the text; the tests that
        // use this call no save_field().
        sim.Char(WXK_TAB);
        bvtest::Yield(5);
    }

    bvtest::RecordingBrowser grid;
};

TEST_F(InfoTest, ShowInfoOpensOnTheFirstSelectedRecord)
{
    // The indexes are given out of order on purpose: the first record is the lowest in the
    // display, 2, not the first one selected.
    Info* info = Open({4, 2});
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->IsShown());
    EXPECT_EQ(info->GetId(), ID_INFO);
    EXPECT_EQ(info->GetTitle(), "Info");
    EXPECT_EQ(info->GetSize().x, 440);
    EXPECT_EQ(info->current(), 2);
    EXPECT_EQ(Control<wxComboBox>(info, ID_INFO_SUBJECT)->GetValue(), "beach");
}

TEST_F(InfoTest, SpinWrapsThroughTheSelectionCopy)
{
    Info* info = Open({2, 5, 9});
    // Starting from 9, the last of the three, forward wraps to 2, back wraps to 9 again, and one
    // more step back reaches 5.
    info->UpdateFields(9);
    info->SpinForward();
    EXPECT_EQ(info->current(), 2);
    info->SpinBackward();
    EXPECT_EQ(info->current(), 9);
    info->SpinBackward();
    EXPECT_EQ(info->current(), 5);
    // With one record selected both neighbours are the record itself, so the spin stays on it.
    Info* one = Open({3});
    one->SpinForward();
    EXPECT_EQ(one->current(), 3);
}

TEST_F(InfoTest, TypedTitleIsOneNamedChangeUndoneByUndo)
{
    Info* info = Open({1});
    // The blanks around the word must be gone from the record and, after the save, from the box as
    // well.
    TypeAndTab(Control<wxTextCtrl>(info, ID_INFO_TITLE), "  Sunset ");
    EXPECT_STREQ(Displayed(1)[PDBFtitle].GetString(0), "Sunset");
    EXPECT_EQ(Message(), "Set Title 1 record");
    EXPECT_TRUE(info->changed());
    EXPECT_EQ(Control<wxTextCtrl>(info, ID_INFO_TITLE)->GetValue(), "Sunset");
    ASSERT_TRUE(gMain->Undo());
    // Undo takes the field away again instead of leaving an empty title, as the record had none
    // before.
    EXPECT_EQ(Displayed(1).GetField(PDBFtitle), nullptr);
}

TEST_F(InfoTest, UnchangedTextSavesNothingAndBlankTitleClears)
{
    Info* info = Open({1});
    wxComboBox* subject = Control<wxComboBox>(info, ID_INFO_SUBJECT);
    // ChangeValue() sends no text event, so save_field() is the one thing here that can save.
    // Trimmed, the text equals the stored "beach", and 0 says that nothing was changed.
    subject->ChangeValue(" beach  ");
    EXPECT_EQ(info->save_field(ID_INFO_SUBJECT), 0);
    wxTextCtrl* title = Control<wxTextCtrl>(info, ID_INFO_TITLE);
    title->ChangeValue("Dune");
    EXPECT_EQ(info->save_field(ID_INFO_TITLE), 1);
    // Blank is a real change when a title is stored: it returns 1 and the field is removed, not
    // set to an empty string.
    title->ChangeValue("   ");
    EXPECT_EQ(info->save_field(ID_INFO_TITLE), 1);
    EXPECT_EQ(Displayed(1).GetField(PDBFtitle), nullptr);
}

TEST_F(InfoTest, BlankSubjectOfACatalogRecordIsRefused)
{
    Info* info = Open({1});
    Control<wxComboBox>(info, ID_INFO_SUBJECT)->ChangeValue(" ");
    // Unlike the title, the subject cannot be blanked: 0 is returned and the stored value stays.
    EXPECT_EQ(info->save_field(ID_INFO_SUBJECT), 0);
    EXPECT_STREQ(Displayed(1)[PDBFsubject].GetString(0), "beach");
    // -1 fills the controls again for the record already shown, which brings the refused box back
    // to the stored subject.
    info->UpdateFields(-1);
    EXPECT_EQ(Control<wxComboBox>(info, ID_INFO_SUBJECT)->GetValue(), "beach");
}

TEST_F(InfoTest, NewOwnerIsOfferedInTheBox)
{
    Info* info = Open({0});
    wxComboBox* owner = Control<wxComboBox>(info, ID_INFO_OWNER);
    owner->ChangeValue("Ann");
    ASSERT_EQ(info->save_field(ID_INFO_OWNER), 1);
    // The search is case-sensitive, so the name must be in the list just as it was typed.
    EXPECT_NE(owner->FindString("Ann", true), wxNOT_FOUND);
    EXPECT_EQ(Message(), "Set Owner 1 record");
}

TEST_F(InfoTest, KeywordsAddedAndTwoRemoved)
{
    Info* info = Open({0});
    wxComboBox* box = Control<wxComboBox>(info, ID_INFO_KEYWORD_BOX);
    wxListBox* list = Control<wxListBox>(info, ID_INFO_KEYWORD_LIST);
    for (const char* k : {"sea", "Boat", "sand"}) {
        box->SetValue(k);
        // The event is handed straight to the dialog, so neither the pointer nor the page in front
        // matters.
        wxCommandEvent add(wxEVT_BUTTON, wxID_ADD);
        info->ProcessWindowEvent(add);
    }
    // In byte order capitals come before small letters, so "Boat" is first although it was added
    // second.
    EXPECT_EQ(Values(Displayed(0), PDBFkeyword),
              (std::vector<std::string>{"Boat", "sand", "sea"})) << "byte order";
    EXPECT_EQ(Message(), "Added Keyword 1 record");
    box->SetValue("sea");
    wxCommandEvent again(wxEVT_BUTTON, wxID_ADD);
    // A keyword the record already has is not added twice; the list stays at three.
    info->ProcessWindowEvent(again);
    EXPECT_EQ(list->GetCount(), 3u);
    list->SetSelection(list->FindString("sea", true));
    // The list takes several selections at once, so this adds a second row to the first, and one
    // press removes both.
    list->SetSelection(list->FindString("Boat", true));
    wxCommandEvent remove(wxEVT_BUTTON, wxID_REMOVE);
    info->ProcessWindowEvent(remove);
    EXPECT_EQ(Values(Displayed(0), PDBFkeyword), (std::vector<std::string>{"sand"}));
    EXPECT_EQ(list->GetCount(), 1u);
    // The count in the message is of records, not of keywords: two words went, but from one
    // record.
    EXPECT_EQ(Message(), "Removed Keyword 1 record");
}

TEST_F(InfoTest, KeywordWithAByteTheLocaleCannotShowIsRemoved)
{
    // Record text from outside may hold Latin-1 bytes; the list shows them
    // as "\xNN".
    gMain->NewChange("Keyword");
    const char* words[] = {"caf\xe9", "sea"};
    // The words are stored before the dialog opens, and between NewChange and CompleteChange, so
    // that they are a finished change when the list is filled.
    gMain->ChangeRecord(0).SetField(PDBFkeyword, words, 2);
    gMain->CompleteChange();
    Info* info = Open({0});
    wxListBox* list = Control<wxListBox>(info, ID_INFO_KEYWORD_LIST);
    // EditText() gives the form the list shows, and the row can be found only by that.
    const int row = list->FindString(EditText("caf\xe9"), true);
    ASSERT_NE(row, wxNOT_FOUND);
    list->SetSelection(row);
    wxCommandEvent remove(wxEVT_BUTTON, wxID_REMOVE);
    info->ProcessWindowEvent(remove);
    // Removal has to get from the shown row back to the stored bytes. The escaped text itself is
    // not in the record, so removing by it would leave the keyword there.
    EXPECT_EQ(Values(Displayed(0), PDBFkeyword), (std::vector<std::string>{"sea"}));
    EXPECT_EQ(list->GetCount(), 1u);
}

TEST_F(InfoTest, CommentsAddReplaceDeleteAndPlusMinusWithoutTyping)
{
    Info* info = Open({0});
    wxTextCtrl* comment = Control<wxTextCtrl>(info, ID_INFO_COMMENT);
    auto press = [info](int id) {
        wxCommandEvent event(wxEVT_BUTTON, id);
        info->ProcessWindowEvent(event);
    };
    // The first "+" meets no comments and no typed text and must store nothing. The second saves
    // "first" before it offers an empty place, since save_field() is called only for "second".
    press(ID_INFO_COMMENT_ADD);
    comment->ChangeValue("first");
    press(ID_INFO_COMMENT_ADD);
    comment->ChangeValue("second");
    EXPECT_EQ(info->save_field(ID_INFO_COMMENT), 1);
    EXPECT_EQ(Values(Displayed(0), PDBFcomment),
              (std::vector<std::string>{"first", "second"}));
    // An empty place opened with "+" and dropped with "-" leaves the two stored comments alone.
    press(ID_INFO_COMMENT_ADD);
    press(ID_INFO_COMMENT_REMOVE);
    EXPECT_EQ(Values(Displayed(0), PDBFcomment).size(), 2u);
    EXPECT_EQ(comment->GetValue(), "second") << "the last comment is shown";
    // Now a stored comment is shown, so the same button deletes it from the record.
    press(ID_INFO_COMMENT_REMOVE);
    EXPECT_EQ(Values(Displayed(0), PDBFcomment), (std::vector<std::string>{"first"}));
    EXPECT_EQ(comment->GetValue(), "first");
}

// The comment counter as a person adds comments with "+" and typing: its
// three labels ("1" "/" "1", then "2" "/" "2") side by side, each whole,
// never drawn over one another.
TEST_F(InfoTest, CommentCounterLabelsLieApart)
{
    Info* info = Open({1});
    ASSERT_NE(info, nullptr);
    bvtest::Yield(10);
    wxTextCtrl* comment = Control<wxTextCtrl>(info, ID_INFO_COMMENT);
    wxWindow* page = comment->GetParent();
    // The step is at once the number of the comment being added and the total after it, so the two
    // number labels of the counter have the same text.
    for (const char* step : {"1", "2"}) {
        // The button's place is read anew in each round, in screen coordinates as the simulated
        // pointer needs them, because adding a comment may change the layout.
        const wxRect plus = info->FindWindow(ID_INFO_COMMENT_ADD)->GetScreenRect();
        wxUIActionSimulator sim;
        sim.MouseMove(plus.GetLeft() + plus.GetWidth() / 2, plus.GetTop() + plus.GetHeight() / 2);
        // The pointer's move is processed before the click, so that the click lands on the button.
        bvtest::Yield(3);
        sim.MouseClick();
        bvtest::Yield(5);
        TypeAndTab(comment, step[0] == '1' ? "first" : "second");
        bvtest::Yield(10);
        std::vector<wxStaticText*> counter;
        for (wxWindow* child : page->GetChildren()) {
            wxStaticText* label = dynamic_cast<wxStaticText*>(child);
            // The labels are recognised by their text alone. Exactly three must match below; a
            // fourth would mean that some other label on the page reads the same.
            if (label && (label->GetLabel() == step || label->GetLabel() == "/"))
                counter.push_back(label);
        }
        ASSERT_EQ(counter.size(), 3u) << step;
        for (size_t i = 0; i < counter.size(); ++i) {
            const wxRect r = counter[i]->GetRect();
            // A label narrower than its best size would cut its text, which a check for overlap
            // alone would not notice.
            EXPECT_GE(r.width, counter[i]->GetBestSize().x) << step << ": " << i << " cut";
            // Starting at i + 1 compares each pair once and never a label with itself.
            for (size_t j = i + 1; j < counter.size(); ++j)
                EXPECT_FALSE(r.Intersects(counter[j]->GetRect()))
                    << step << ": " << i << " over " << j;
        }
    }
    bvtest::SaveScreenshot(info, "info_comment_counter");
}

TEST_F(InfoTest, EveryCommentIsReachedPastThirtyTwo)
{
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i)
        many.push_back("c" + std::to_string(i));
    // The pointers are taken only after all forty strings are in place, as a growing vector may
    // move them.
    std::vector<const char*> texts;
    for (const std::string& c : many)
        texts.push_back(c.c_str());
    // Written straight into the displayed record, without a named change, so the controls are
    // filled again below before they are used.
    ctx()->Display().Array()[0].SetField(PDBFcomment, texts.data(), 40);
    Info* info = Open({0});
    info->UpdateFields(-1);
    wxSpinEvent down(wxEVT_SPIN_DOWN, ID_INFO_COMMENT_SPIN);
    info->ProcessWindowEvent(down); // wraps to the last
    EXPECT_EQ(info->comment_index(), 39);
    Control<wxTextCtrl>(info, ID_INFO_COMMENT)->ChangeValue("changed");
    // Saving one comment writes the field again. The size check shows that the other 39 survive
    // and not just the changed one.
    ASSERT_EQ(info->save_field(ID_INFO_COMMENT), 1);
    const std::vector<std::string> after = Values(Displayed(0), PDBFcomment);
    ASSERT_EQ(after.size(), 40u);
    EXPECT_EQ(after[39], "changed");
}

TEST_F(InfoTest, CaptionForTheFourthAlbumPadsTheCaptions)
{
    DBRecord& r = ctx()->Display().Array()[0];
    const char* albums[] = {"a", "b", "c", "d"};
    r.SetField(PDBFalbum, albums, 4);
    r.SetField(PDBFcaption, "one");
    Info* info = Open({0});
    wxChoice* album = Control<wxChoice>(info, ID_INFO_ALBUM);
    // Setting the selection from code sends no event, so the choice event is sent by hand to make
    // the dialog turn to the fourth album.
    album->SetSelection(3);
    wxCommandEvent chosen(wxEVT_CHOICE, ID_INFO_ALBUM);
    info->ProcessWindowEvent(chosen);
    Control<wxTextCtrl>(info, ID_INFO_CAPTION)->ChangeValue("fourth");
    ASSERT_EQ(info->save_field(ID_INFO_CAPTION), 1);
    // Captions belong to albums by position. With one caption stored, the second and third must be
    // filled with empty strings, or "fourth" would land at the second album.
    EXPECT_EQ(Values(Displayed(0), PDBFcaption),
              (std::vector<std::string>{"one", "", "", "fourth"}));
}

TEST_F(InfoTest, NoAlbumsDisablesTheCaption)
{
    Info* info = Open({0});
    // A caption is tied to an album, so without one the box is empty and cannot be typed in.
    EXPECT_FALSE(Control<wxTextCtrl>(info, ID_INFO_CAPTION)->IsEnabled());
    EXPECT_EQ(Control<wxTextCtrl>(info, ID_INFO_CAPTION)->GetValue(), "");
}

TEST_F(InfoTest, EditAfterASortGoesToTheRecordShown)
{
    Info* info = Open({2});
    // The file name is remembered to recognise the record once its place in the display has
    // changed.
    const std::string file = FirstValue(Displayed(2), PDBFfile);
    gMain->SortDisplay(PDBFnbytes, true); // img9 first
    // Row 2 must now hold another record; otherwise an edit saved by position would pass as well.
    ASSERT_NE(FirstValue(Displayed(2), PDBFfile), file);
    Control<wxTextCtrl>(info, ID_INFO_TITLE)->ChangeValue("Moved");
    ASSERT_EQ(info->save_field(ID_INFO_TITLE), 1);
    for (int i = 0; i < ctx()->Display().GetSize(); ++i) {
        const bool titled = Displayed(i).GetField(PDBFtitle) != nullptr;
        // Checks both sides: the record that was shown has the title, and no other record got it.
        EXPECT_EQ(titled, FirstValue(Displayed(i), PDBFfile) == file) << i;
    }
}

TEST_F(InfoTest, EditOfARecordNoLongerDisplayedIsRefused)
{
    Info* info = Open({2});
    // The display is emptied while the dialog still shows its record, so the save has nothing to
    // find.
    ctx()->Clear(nullptr);
    bvtest::MessageCapture messages;
    Control<wxTextCtrl>(info, ID_INFO_TITLE)->ChangeValue("Lost");
    EXPECT_EQ(info->save_field(ID_INFO_TITLE), 0);
    EXPECT_TRUE(messages.Has(DMCwarning, "Record no longer displayed"));
    // A refused edit must not leave a change open, or the next edit would start inside it.
    EXPECT_FALSE(gMain->ChangePending());
}

TEST_F(InfoTest, OpenReachesTheViewerWithTheRecord)
{
    Info* info = Open({3});
    wxCommandEvent open(wxEVT_BUTTON, wxID_OPEN);
    info->ProcessWindowEvent(open);
    // The whole list of calls is compared, so opening must reach the viewer exactly once and do
    // nothing else there.
    EXPECT_EQ(doubles->imager->calls, (std::vector<std::string>{"AddImage()"}));
}

TEST_F(InfoTest, ClosingAfterAnEditRefreshesOnceAndHides)
{
    Info* info = Open({1});
    info->Close();
    EXPECT_FALSE(info->IsShown());
    // Closing only hides the dialog: gInfo still points to it, and the same pointer is used again
    // after the next ShowInfo().
    EXPECT_EQ(gInfo, static_cast<InfoOps*>(info));
    EXPECT_TRUE(grid.calls.empty()) << "no edit: nothing refreshed";
    frame->ShowInfo();
    info->SetGrid(&grid);
    Control<wxTextCtrl>(info, ID_INFO_TITLE)->ChangeValue("Kept");
    info->save_field(ID_INFO_TITLE);
    info->Close();
    // The save itself does not refresh the grid a second time: after the save and the close
    // together, each call has been made once.
    EXPECT_EQ(grid.Count("update_selection_status"), 1);
    EXPECT_EQ(grid.Count("Refresh"), 1);
    // Closing also resets the mark of an edit, the one that decided between refreshing and not
    // refreshing above.
    EXPECT_FALSE(info->changed());
}

// The Origin page's value beside label, as shown.
wxString OriginValue(Info* info, const wxString& label)
{
    // The value is the child that follows its label in the page's list of children, so this
    // depends on the order in which the page creates them. Page 2 is Origin, counted from 0.
    const wxWindowList& cells = info->notebook()->GetPage(2)->GetChildren();
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const wxStaticText* text = dynamic_cast<wxStaticText*>(*it);
        if (text && text->GetLabelText() == label && std::next(it) != cells.end())
            return dynamic_cast<wxStaticText*>(*std::next(it))->GetLabelText();
    }
    // The empty string returned below is also what some rows expect, so a missing label has to be
    // reported as a failure here.
    ADD_FAILURE() << "no row " << label;
    return wxString();
}

// Where the file says nothing, the Origin page shows nothing: no version
// for the stand-in "v.0" of a camera without a Software tag, no source
// class when the record holds none; what the file says is shown.
TEST_F(InfoTest, OriginShowsNothingWhereTheFileSaysNothing)
{
    const struct {
        int source; // -1: none stored
        const char* version;
        const char* shownSource;
        const char* shownVersion;
    } cases[] = {
        {-1, "v.0", "", ""},
        {IISdigicam, "Firmware Version 1.01", "digital camera", "Firmware Version 1.01"},
        {IISscanner, "v.0", "flatbed scanner", ""},
        {-1, "v.01", "", "v.01"},
    };
    for (size_t k = 0; k < WXSIZEOF(cases); ++k) {
        DBRecord& r = ctx()->Display().Array()[k];
        // The sample photo may bring its own source, so it is removed before the row's value, if
        // any, is set.
        r.ClearField(PDBFsource);
        if (cases[k].source >= 0)
            r.SetField(PDBFsource, cases[k].source);
        r.SetField(PDBFmake, "Canon");
        r.SetField(PDBFmodel, "Canon PowerShot S5 IS");
        r.SetField(PDBFversion, cases[k].version);
    }
    Info* info = Open({0, 1, 2, 3});
    ASSERT_NE(info, nullptr);
    for (size_t k = 0; k < WXSIZEOF(cases); ++k) {
        SCOPED_TRACE(k);
        // Moves the dialog to record k; each row of the table was stored in the record of the same
        // index.
        info->UpdateFields((int)k);
        EXPECT_EQ(OriginValue(info, "Make:"), "Canon");
        EXPECT_EQ(OriginValue(info, "Source:"), cases[k].shownSource);
        EXPECT_EQ(OriginValue(info, "Version:"), cases[k].shownVersion);
    }
    // The record keeps its stand-in.
    EXPECT_EQ(FirstValue(Displayed(0), PDBFversion), "v.0");
}

TEST_F(InfoTest, HistoryJoinsItsLinesAndEachPageHasAScreenshot)
{
    DBRecord& r = ctx()->Display().Array()[0];
    // The pieces bring their own semicolons, so they are joined with nothing between them; -1 asks
    // FieldText() for all values instead of one.
    const char* history[] = {"made;", "cropped;", "rotated"};
    r.SetField(PDBFhistory, history, 3);
    // A valid two-byte letter and a byte that is not UTF-8 in one title: the first must show as
    // the letter, the second as \xFF.
    r.SetField(PDBFtitle, "Caf\xc3\xa9 \xff");
    r.SetField(PDBFmake, "Camera");
    Info* info = Open({0});
    EXPECT_EQ(FieldText(Displayed(0), PDBFhistory, -1), "made;cropped;rotated");
    EXPECT_EQ(Control<wxTextCtrl>(info, ID_INFO_TITLE)->GetValue(),
              wxString::FromUTF8("Caf\xc3\xa9 \\xFF"));
    // The names follow the notebook's page order, as each is used for the page of the same index.
    const char* pages[] = {"info-settings", "info-file", "info-origin", "info-other",
                           "info-preview"};
    for (size_t p = 0; p < WXSIZEOF(pages); ++p) {
        info->notebook()->SetSelection(p);
        bvtest::Yield(5);
        const std::string shot = bvtest::SaveScreenshot(info, pages[p]);
        EXPECT_FALSE(bvtest::IsBlankImage(shot)) << pages[p];
    }
}

// Values filled while another page is in front: when the File page is
// then shown, no value is drawn over a label or another value.
TEST_F(InfoTest, TheFilePageShowsItsValuesApart)
{
    DBRecord& r = ctx()->Display().Array()[0];
    // Without densities their values start out empty, so they are laid out with no width until the
    // record gets some.
    r.ClearField(PDBFxdensity);
    r.ClearField(PDBFydensity);
    Info* info = Open({0});
    ASSERT_NE(info, nullptr);
    // The File page is shown once and left again, so it has been laid out for the old, shorter
    // values. The new ones then arrive while it is hidden, and it must make room for them when it
    // is next shown.
    info->notebook()->SetSelection(1);
    bvtest::Yield(5);
    info->notebook()->SetSelection(0);
    bvtest::Yield(5);
    r.SetField(PDBFxsize, 96);
    r.SetField(PDBFysize, 96);
    r.SetField(PDBFxdensity, 96.f);
    r.SetField(PDBFydensity, 96.f);
    // The folder is made long on purpose, since a value that outgrows its old place is the one
    // likely to run into a neighbour.
    r.SetField(PDBFlocation, "/a/much/longer/folder/of/pictures/than/before");
    info->UpdateFields(0);
    info->notebook()->SetSelection(1);
    bvtest::Yield(5);
    std::vector<wxWindow*> texts;
    for (wxWindow* w : info->notebook()->GetPage(1)->GetChildren())
        if (dynamic_cast<wxStaticText*>(w) && !w->GetLabel().empty())
            texts.push_back(w);
    // Guards the loops below: with few or no texts collected they would pass without comparing
    // anything.
    ASSERT_GE(texts.size(), 10u);
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_FALSE(texts[i]->GetRect().Intersects(texts[j]->GetRect()))
                << texts[i]->GetLabel() << " and " << texts[j]->GetLabel();

    // A record without a size (its file no reader takes) shows none.
    ctx()->Display().Array()[0].ClearField(PDBFxsize);
    // Both halves of the size go, and the value must be empty, not the 96 x 96 shown before.
    ctx()->Display().Array()[0].ClearField(PDBFysize);
    info->UpdateFields(0);
    const wxWindowList& cells = info->notebook()->GetPage(1)->GetChildren();
    // Each value is made just before its label.
    int seen = 0;
    // On this page the value comes before its label, the reverse of the Origin page, so the
    // previous child is read; the first child has none.
    for (auto it = cells.begin(); it != cells.end(); ++it)
        if ((*it)->GetLabel() == "Image Size:" && it != cells.begin()) {
            EXPECT_EQ((*std::prev(it))->GetLabel(), "");
            seen++;
        }
    // Proves that the row was found, as the check inside the loop would otherwise pass by never
    // running.
    EXPECT_EQ(seen, 1);
}

} // namespace
