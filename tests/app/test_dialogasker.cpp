// The questions of the asking interface as the user sees them: the line
// question, the message boxes (title, text, icon, buttons and the window
// they open over) and the file and folder choosers (title, folder, offered
// name, filters, style, parent). The commands put them through the
// interface, whose recording double the command tests answer.

#include <memory>

#include <gtest/gtest.h>

#include <wx/dirdlg.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include "dialoghost.h"
#include "exchange/expectchooser.h"
#include "filekinds.h"
#include "guiops.h"
#include "support/dialogdoubles.h"
#include "support/expectdialogs.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

// Searches the tree below window depth first, so a label nested in a panel is found as well as a
// direct child. The whole label must equal text, and window's own label is not compared.
bool HasText(wxWindow* window, const wxString& text)
{
    for (wxWindow* child : window->GetChildren()) {
        wxStaticText* label = dynamic_cast<wxStaticText*>(child);
        if ((label && label->GetLabel() == text) || HasText(child, text))
            return true;
    }
    return false;
}

// Stands in for the person at the text entry dialog. While wxTEST_DIALOG runs, ShowModal calls
// OnInvoked instead of showing the dialog, and the value returned there becomes ShowModal's
// result.
class AnswerLine : public wxExpectModalBase<wxTextEntryDialog, AnswerLine> {
public:
    AnswerLine(const char* typed, int button) : typed(typed), button(button) {}

protected:
    int OnInvoked(wxTextEntryDialog* dialog) const override
    {
        // These are EXPECT checks because gtest's ASSERT macros return without a value, which a
        // method answering int cannot do.
        EXPECT_EQ(dialog->GetTitle(), "Density");
        EXPECT_TRUE(HasText(dialog, "Enter output print density (pixels per inch)"));
        EXPECT_EQ(dialog->GetValue(), "300.0");
        // No main frame is shown: the question stands on its own.
        EXPECT_EQ(dialog->GetParent(), nullptr);
        // The text is set whichever button is returned. With wxID_CANCEL the dialog therefore
        // holds typed text that the asker must not hand on.
        dialog->SetValue(typed);
        return button;
    }

private:
    wxString typed;
    int button;
};

class DialogAskerTest : public bvtest::WxTest {
protected:
    void SetUp() override
    {
        // The toolkit fixture comes up before the doubles, which bring frames with them; TearDown
        // goes the opposite way.
        WxTest::SetUp();
        dialogs = new bvtest::DialogDoubles(true);
    }
    void TearDown() override
    {
        delete dialogs;
        WxTest::TearDown();
    }
    // Puts the density question and answers it with typed and button. The result is the asker's
    // code, not the toolkit's button id; answer is passed straight through, so the caller sees
    // whether it was written.
    int Ask(const char* typed, int button, wxString* answer)
    {
        int id = 0;
        wxTEST_DIALOG(id = asker().AskLine("Density", "Enter output print density (pixels per inch)",
                                           "300.0", answer),
                      AnswerLine(typed, button));
        return id;
    }
    bvtest::DialogDoubles* dialogs = nullptr;
};

TEST_F(DialogAskerTest, LineQuestionShowsTitlePromptAndOfferedText)
{
    // The starting text marks an untouched answer: after OK it must have become "72", after Cancel
    // it must still read "unchanged", although the dialog held "72" both times.
    wxString answer = "unchanged";
    EXPECT_EQ(Ask("72", wxID_OK, &answer), QB_ANSWER_OK);
    EXPECT_EQ(answer, "72");
    answer = "unchanged";
    EXPECT_EQ(Ask("72", wxID_CANCEL, &answer), QB_ANSWER_CANCEL);
    EXPECT_EQ(answer, "unchanged");
}

// A message of the library that begins with a lower-case word shows as
// a sentence; the rest stays as said.
TEST_F(DialogAskerTest, AlertBeginsWithACapital)
{
    // The three rows are a lower-case letter that is raised, a capital that stays, and a quote
    // mark, which has no capital and must not make the asker raise the next letter instead.
    const struct {
        const char* said;
        const char* shown;
    } cases[] = {
        {"catalog '/a/trip.qvc' opens read-only: the disk is full",
         "Catalog '/a/trip.qvc' opens read-only: the disk is full"},
        {"Cannot open 'x'", "Cannot open 'x'"},
        {"'quoted' first", "'quoted' first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        wxString shown;
        // The message is copied out while the dialog still exists; shown starts empty in each
        // round, so a text from an earlier row cannot satisfy the check.
        wxTEST_DIALOG(asker().Alert(c.said), bvtest::ExpectSetDialog<wxMessageDialog>(
                                                 [&](wxMessageDialog* d) { shown = d->GetMessage(); },
                                                 wxID_OK));
        EXPECT_EQ(shown, c.shown);
    }
}

// Tests, like the program's start-up, run the toolkit without a running
// event loop. A progress box opened then must not leave a loop of its own
// active: closed, the box goes at the next idle time, and such a loop
// would go with it, from under the yield that reached that idle time.
TEST_F(DialogAskerTest, ProgressWithoutARunningLoopYieldsOnALoopThatOutlivesTheBox)
{
    // The test means something only if no loop is active beforehand, hence a fatal check.
    ASSERT_EQ(wxEventLoopBase::GetActive(), nullptr);
    // Later rounds open a box after an earlier one has closed, so the cleanup of one round is the
    // starting state of the next.
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(asker().UpdateProgress("Merging exposures", 40));
        // Kept beyond the life of the box on purpose: the check after the yields reads through
        // this pointer, which requires the loop to live longer than the box.
        const wxEventLoopBase* during = wxEventLoopBase::GetActive();
        ASSERT_NE(during, nullptr);
        asker().CloseProgress();
        // The asker must count the box as closed at once, before any idle time has removed its
        // window.
        EXPECT_FALSE(asker().ProgressShown());
        // The yield a redraw makes, then the rounds a test waits.
        wxSafeYield();
        bvtest::Yield(3);
        EXPECT_FALSE(during->IsYielding()) << "the loop is still there, at rest";
        // The loop may go on existing but must no longer be the active one, or the next round
        // would not start as the first did.
        EXPECT_EQ(wxEventLoopBase::GetActive(), nullptr);
    }
}

// What a box or the folder chooser showed.
struct Seen {
    wxString title, message;
    // Only NoteBox fills style and message; after a folder chooser they keep their initial values.
    long style = 0;
    wxWindow* parent = nullptr;
};

// Answers a message box with answer, keeping what it showed.
class NoteBox : public wxExpectModalBase<wxMessageDialog, NoteBox> {
public:
    // Keeps only the pointer, so the Seen must live until the wxTEST_DIALOG statement is done.
    // Writing through it also lets the const OnInvoked hand results back.
    NoteBox(Seen* seen, int answer) : seen(seen), answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override
    {
        seen->title = box->GetTitle();
        seen->message = box->GetMessage();
        // These are the flags of the message box, its icon and buttons among them, which the tests
        // mask before comparing.
        seen->style = box->GetMessageDialogStyle();
        seen->parent = box->GetParent();
        return answer;
    }

private:
    Seen* seen;
    int answer;
};

// Records the folder chooser's heading and parent, then returns the given button with path already
// set, so a Cancel also leaves a path in the dialog that the asker has to ignore.
class NoteFolderChooser : public wxExpectModalBase<wxDirDialog, NoteFolderChooser> {
public:
    NoteFolderChooser(Seen* seen, const wxString& path, int answer)
        : seen(seen), path(path), answer(answer)
    {
    }

protected:
    int OnInvoked(wxDirDialog* dlg) const override
    {
        // The toolkit calls the chooser's heading its message, so a PathQuestion's title is read
        // back from there.
        seen->title = dlg->GetMessage();
        seen->parent = dlg->GetParent();
        // GTK's chooser reports only a folder accepted by a click; the
        // base keeps the answer directly.
        dlg->SetPath(path);
        dlg->wxDirDialogBase::SetPath(path);
        return answer;
    }

private:
    Seen* seen;
    wxString path;
    int answer;
};

// Boxes and choosers take their parent from the frames shown.
class AskOverTest : public DialogAskerTest {
protected:
    void SetUp() override
    {
        DialogAskerTest::SetUp();
        // Both frames are shown, so a check on the parent proves a choice between two possible
        // windows. The yield lets the toolkit handle the showing before a test asks.
        dialogs->host.mainFrame->Show();
        dialogs->host.viewer->Show();
        bvtest::Yield();
    }
    wxWindow* MainFrame() const { return dialogs->host.mainFrame; }
    wxWindow* Viewer() const { return dialogs->host.viewer; }
};

TEST_F(AskOverTest, MessageBoxesShowTheirIconTextAndParent)
{
    // Each row pairs the window asked for with whether an AskOverViewer object is alive. That
    // object redirects only ASK_OVER_SUBJECT: the second row lands on the viewer, while the index
    // question names the main frame and stays there in spite of the scope.
    const struct {
        const char* why;
        BoxIcon icon;
        AskParent over;
        bool overViewerScope;
        int buttons;
        long style;
        bool onViewer;
    } kCases[] = {
        {"a question of the core", BOX_QUESTION, ASK_OVER_SUBJECT, false, QB_YES | QB_NO,
         wxICON_QUESTION | wxYES_NO, false},
        {"a question about the viewer's image", BOX_QUESTION, ASK_OVER_SUBJECT, true,
         QB_OK | QB_CANCEL, wxICON_QUESTION | wxOK | wxCANCEL, true},
        {"printing from the viewer", BOX_INFORMATION, ASK_OVER_VIEWER, false, QB_OK,
         wxICON_INFORMATION | wxOK, true},
        {"the index question", BOX_INFORMATION, ASK_OVER_MAIN_FRAME, true, QB_OK | QB_CANCEL,
         wxICON_INFORMATION | wxOK | wxCANCEL, false},
        {"the remount question", BOX_WARNING, ASK_OVER_MAIN_FRAME, false, QB_OK | QB_CANCEL,
         wxICON_EXCLAMATION | wxOK | wxCANCEL, false},
        {"an error", BOX_ERROR, ASK_OVER_MAIN_FRAME, false, QB_OK, wxICON_ERROR | wxOK, false},
    };
    for (const auto& c : kCases) {
        // The scope works by its lifetime. It is alive while the box is asked and ends with the
        // round, so the next row starts without it.
        std::unique_ptr<AskOverViewer> scope(c.overViewerScope ? new AskOverViewer : nullptr);
        MessageQuestion box;
        box.title = "Title";
        box.message = "Text";
        box.buttons = c.buttons;
        box.icon = c.icon;
        box.over = c.over;
        Seen seen;
        int answer = 0;
        // Cancel is returned for each row, even for boxes with just an OK button: the hook answers
        // in place of the box, so no such button has to exist.
        wxTEST_DIALOG(answer = asker().AskMessage(box), NoteBox(&seen, wxID_CANCEL));
        EXPECT_EQ(answer, QB_ANSWER_CANCEL) << c.why;
        EXPECT_EQ(seen.title, "Title") << c.why;
        EXPECT_EQ(seen.message, "Text") << c.why;
        // Compares icon and button bits alone, leaving out other style bits the asker may add. For
        // the first row what remains must be exactly wxICON_QUESTION | wxYES_NO.
        const long kShown = wxICON_MASK | wxOK | wxCANCEL | wxYES_NO;
        EXPECT_EQ(seen.style & kShown, c.style) << c.why;
        EXPECT_EQ(seen.parent, c.onViewer ? Viewer() : MainFrame()) << c.why;
    }
}

// The short form keeps the question box of the core's callers.
TEST_F(AskOverTest, TheShortFormIsAQuestionOverTheSubject)
{
    Seen seen;
    int answer = 0;
    // This overload takes neither icon nor window, so both checks below are on its defaults. No
    // AskOverViewer is alive, hence the main frame although the viewer is shown too.
    wxTEST_DIALOG(answer = asker().AskMessage("Export", "Export 1 image?", QB_OK | QB_CANCEL),
                  NoteBox(&seen, wxID_OK));
    EXPECT_EQ(answer, QB_ANSWER_OK);
    EXPECT_EQ(seen.style & (wxICON_MASK | wxOK | wxCANCEL), wxICON_QUESTION | wxOK | wxCANCEL);
    EXPECT_EQ(seen.parent, MainFrame());
}

TEST_F(AskOverTest, SaveChooserByKind)
{
    // The word goes into the title only; the filter and the offered name "Untitled.html" follow
    // from FT_HTML.
    PathQuestion question = SaveFileQuestion("Web Page", FT_HTML);
    ChooserSeen chosen;
    wxString path;
    int answer = 0;
    wxTEST_DIALOG(answer = asker().AskSavePath(&question, &path),
                  PickInChooser(&chosen, "/tmp/album.html", -1, wxID_OK));
    EXPECT_EQ(answer, QB_ANSWER_OK);
    EXPECT_EQ(path, "/tmp/album.html");
    EXPECT_EQ(chosen.title, "Save Web Page as");
    EXPECT_EQ(chosen.wildcard, "HTML files (*.html)|*.html");
    EXPECT_EQ(chosen.name, "Untitled.html");
    // The question names no folder, and the chooser must receive none rather than a made-up one.
    EXPECT_EQ(chosen.folder, "");
    EXPECT_TRUE(chosen.style & wxFD_SAVE);
    EXPECT_TRUE(chosen.style & wxFD_OVERWRITE_PROMPT);
    EXPECT_EQ(chosen.parent, MainFrame());
    // With an empty word the title falls back to "File".
    EXPECT_EQ(SaveFileQuestion("", FT_TEXT).title, "Save File as");
}

TEST_F(AskOverTest, OpenChooserByKindKeepsTheWorkingFolder)
{
    bvtest::TempDir dir;
    const std::string file = dir.path() + "/records.txt";
    ASSERT_TRUE(bvtest::WriteFile(file, "File\n"));
    // Taken before the chooser runs and compared at the end, since picking a file in another
    // folder must not move the program's working folder. The missing wxFD_CHANGE_DIR flag is
    // checked as well.
    const wxString cwd = wxGetCwd();
    ChooserSeen chosen;
    wxString path;
    int answer = 0;
    wxTEST_DIALOG(answer = asker().AskOpenPath(OpenFileQuestion("Text File or Catalog", FT_RECORDS),
                                               &path),
                  PickInChooser(&chosen, file, -1, wxID_OK));
    EXPECT_EQ(answer, QB_ANSWER_OK);
    EXPECT_EQ(path, file);
    EXPECT_EQ(chosen.title, "Open Text File or Catalog");
    EXPECT_EQ(chosen.wildcard, "Records (*.txt;*.qvc)|*.txt;*.qvc");
    EXPECT_EQ(chosen.name, "");
    EXPECT_TRUE(chosen.style & wxFD_OPEN);
    EXPECT_TRUE(chosen.style & wxFD_FILE_MUST_EXIST);
    EXPECT_FALSE(chosen.style & wxFD_CHANGE_DIR);
    EXPECT_EQ(chosen.parent, MainFrame());
    EXPECT_EQ(wxGetCwd(), cwd);
    EXPECT_EQ(OpenFileQuestion("", FT_CATALOG).title, "Open File");
}

// The save chooser of an image: the filter entry offered, the one picked
// handed back; no replace prompt when the question does not ask for it;
// Cancel leaves path and entry.
TEST_F(AskOverTest, SaveChooserHandsBackTheFilterPicked)
{
    bvtest::TempDir dir;
    PathQuestion question;
    question.title = "Save Image";
    question.folder = dir.path();
    question.name = "a.tif";
    question.wildcard = "TIFF (*.tif)|*.tif|JPEG (*.jpg)|*.jpg";
    // Entries count from 0, so 1 offers JPEG. The chooser then picks 0, TIFF, and the difference
    // shows that question.filter is written back and not merely kept.
    question.filter = 1;
    ChooserSeen chosen;
    wxString path = "before";
    wxTEST_DIALOG(asker().AskSavePath(&question, &path),
                  PickInChooser(&chosen, dir.File("b.tif"), 0, wxID_OK));
    EXPECT_EQ(chosen.filterIndex, 1);
    EXPECT_EQ(chosen.folder, dir.path());
    EXPECT_EQ(chosen.name, "a.tif");
    EXPECT_FALSE(chosen.style & wxFD_OVERWRITE_PROMPT);
    EXPECT_EQ(question.filter, 0);
    EXPECT_EQ(path, dir.File("b.tif"));

    // The first call left 0 here. Setting it to 1 again lets the Cancel round, whose chooser picks
    // 0, show that the entry is not written; path must likewise keep b.tif and not become c.tif.
    question.filter = 1;
    int answer = 0;
    wxTEST_DIALOG(answer = asker().AskSavePath(&question, &path),
                  PickInChooser(&chosen, dir.File("c.tif"), 0, wxID_CANCEL));
    EXPECT_EQ(answer, QB_ANSWER_CANCEL);
    EXPECT_EQ(question.filter, 1);
    EXPECT_EQ(path, dir.File("b.tif"));
}

TEST_F(AskOverTest, ChoosersOpenOverTheWindowAsked)
{
    // The same rule as for message boxes, now for choosers: ASK_OVER_SUBJECT follows the scope,
    // the two named windows do not.
    const struct {
        const char* why;
        AskParent over;
        bool overViewerScope;
        bool onViewer;
    } kCases[] = {
        {"a command of the main frame", ASK_OVER_MAIN_FRAME, true, false},
        {"the viewer's Save As", ASK_OVER_SUBJECT, true, true},
        {"outside the viewer's commands", ASK_OVER_SUBJECT, false, false},
        {"printing from the viewer", ASK_OVER_VIEWER, false, true},
    };
    for (const auto& c : kCases) {
        std::unique_ptr<AskOverViewer> scope(c.overViewerScope ? new AskOverViewer : nullptr);
        PathQuestion question;
        question.title = "Choose";
        question.wildcard = "*";
        question.over = c.over;
        ChooserSeen chosen;
        wxString path;
        wxTEST_DIALOG(asker().AskOpenPath(question, &path),
                      PickInChooser(&chosen, "", -1, wxID_CANCEL));
        EXPECT_EQ(chosen.parent, c.onViewer ? Viewer() : MainFrame()) << c.why;
        // A question built by hand does not demand an existing file; OpenFileQuestion is what
        // turns that on.
        EXPECT_FALSE(chosen.style & wxFD_FILE_MUST_EXIST) << c.why;
    }
}

TEST_F(AskOverTest, FolderChooser)
{
    PathQuestion question;
    question.title = "Choose folder for exported images";
    question.folder = "/tmp";
    question.over = ASK_OVER_MAIN_FRAME;
    // Both buttons run with the same chooser path, so only the button can account for path
    // changing from "before" to "/tmp" or staying.
    for (int button : {wxID_OK, wxID_CANCEL}) {
        Seen seen;
        wxString path = "before";
        int answer = 0;
        wxTEST_DIALOG(answer = asker().AskFolder(question, &path),
                      NoteFolderChooser(&seen, "/tmp", button));
        // The answer is compared with the toolkit's own button id here, so the asker's codes for
        // OK and Cancel have to equal wxID_OK and wxID_CANCEL.
        EXPECT_EQ(answer, button);
        EXPECT_EQ(seen.title, "Choose folder for exported images");
        EXPECT_EQ(seen.parent, MainFrame());
        EXPECT_EQ(path, button == wxID_OK ? "/tmp" : "before");
    }
}

} // namespace
