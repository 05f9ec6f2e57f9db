// The Edit menu's record exchange: the three clipboard texts byte for
// byte, the delete marks, questions and what delete may remove, and the
// commands on folder records with the question box answered from a
// script; the real clipboard read and written by xclip while our event
// loop answers.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include <wx/testing.h>

#include "bv_events.h"
#include "clipboard.h"
#include "questiondialog.h"
#include <wx/clipbrd.h>
#include "cliptext.h"
#include "support/controllerfixture.h"
#include "support/tools.h"
#include "support/wxtestapp.h"

namespace {

// Files as the test says they are.
class StubFiles : public FileProbe {
public:
    // Being listed is what makes a file exist; its value says only whether it can be written.
    bool Exists(const char* path) override { return state.count(path) > 0; }
    // The count is tested first because indexing a map with an unknown path would insert it, and
    // Exists would then report that path as present.
    bool Writable(const char* path) override { return state.count(path) && state[path]; }
    std::map<std::string, bool> state; // path -> writable
};

class ClipTextTest : public testing::Test {
protected:
    // Replaces the display with copies of the given records and selects by display index. The
    // order of the indices in selected has no effect on the order of the records.
    void Show(std::vector<DBRecord> records, std::vector<int> selected)
    {
        state.ClearRecords(&PDBFInfo, false);
        for (const DBRecord& r : records)
            state.Display().NewRecord() = r;
        state.SelectNone();
        for (int i : selected)
            state.Select(i, true);
    }
    PContextState state;
};

// Builds the expected heading from the field table itself, so it follows the table when fields are
// added. The tab goes before each name but the first, leaving none at the end.
std::string TableLine()
{
    std::string line;
    for (int i = 0; i < PDBFInfo.GetNFields(); ++i)
        line += std::string(i ? "\t" : "") + PDBFInfo.GetName(i);
    return line + "\n";
}

TEST_F(ClipTextTest, RecordTextIsTheTableLineThenTheSelectedRecordsInDisplayOrder)
{
    // Selected as 2 then 0 on purpose: the text must still give record 0 first and leave out
    // record 1.
    Show({bvtest::SamplePhoto(0), bvtest::SamplePhoto(1), bvtest::SamplePhoto(2)}, {2, 0});
    const std::string text = RecordClipText(state);
    const std::string head = TableLine();
    ASSERT_EQ(head, text.substr(0, head.size()));
    const std::string rest = text.substr(head.size());
    EXPECT_EQ(0u, rest.find("\"img0.jpg\"\t\"/photos\"\t1000\t1\t")) << rest;
    // One past the first newline is where the second record has to begin.
    const size_t second = rest.find('\n') + 1;
    EXPECT_EQ(second, rest.find("\"img2.jpg\"\t\"/photos\"\t1002\t155\t"));
    // The first newline after the second record's start must be the last character, which rules
    // out both a third line and a missing final newline.
    EXPECT_EQ(rest.size() - 1, rest.find('\n', second)) << "ends with its one newline";
    EXPECT_EQ(std::string::npos, rest.find("img1.jpg"));
}

TEST_F(ClipTextTest, FileNamesEndEachInANewlineAndPositionsDoNot)
{
    // noPath gets a location but no file name, so no full path can be formed from it.
    DBRecord a = bvtest::SamplePhoto(0), b = bvtest::SamplePhoto(1), noPath(&PDBFInfo);
    noPath.SetField(PDBFlocation, "/photos");
    a.SetField(PDBFlatitude, 37.5f);
    a.SetField(PDBFlongitude, -122.25f);
    // Zero is a real coordinate here, not a sign of a missing one. The tiny longitude shows that
    // the text uses fixed decimals: 1e-7 becomes 0.000000 instead of an exponent.
    b.SetField(PDBFlatitude, 0.0f);
    b.SetField(PDBFlongitude, 1e-7f);
    Show({a, noPath, b}, {0, 1, 2});
    // The record without a file name is passed over without leaving an empty line.
    EXPECT_EQ("/photos/img0.jpg\n/photos/img1.jpg\n", FileNameClipText(state));
    // One selected record without a position is enough for a false answer, though the other two
    // have theirs.
    EXPECT_FALSE(SelectionHasPositions(state)) << "one record has none";
    Show({a, noPath, b}, {0, 2});
    EXPECT_TRUE(SelectionHasPositions(state));
    // The newline separates the positions and does not follow the last one, unlike in the file
    // name text.
    EXPECT_EQ("37.500000 -122.250000\n0.000000 0.000000", PositionClipText(state));
    Show({a}, {});
    EXPECT_FALSE(SelectionHasPositions(state)) << "nothing selected";
    EXPECT_EQ("", PositionClipText(state));
}

TEST_F(ClipTextTest, DeleteMarksReadOnlyFilesAndCatalogRecords)
{
    // Record 2 is left unselected so that its mark can only come from the catalog map.
    Show({bvtest::SamplePhoto(0), bvtest::SamplePhoto(1), bvtest::SamplePhoto(2)}, {0, 1});
    StubFiles files;
    files.state = {{"/photos/img0.jpg", true}, {"/photos/img1.jpg", false}};
    ABitMap marks, catalog(3, false);
    catalog.Set(2);
    // The marks join two sources: files the probe finds but cannot write, and bits already set in
    // the catalog map. Record 0 is in neither, record 1 is in the first and record 2 in the
    // second.
    ASSERT_TRUE(BuildDeleteMarks(state, &catalog, files, &marks));
    EXPECT_FALSE(marks.Check(0));
    EXPECT_TRUE(marks.Check(1)) << "exists, not writable";
    EXPECT_TRUE(marks.Check(2)) << "read-only catalog";
    DBRecord noPath(&PDBFInfo);
    noPath.SetField(PDBFlocation, "/photos");
    Show({bvtest::SamplePhoto(0), noPath}, {0, 1});
    // A null catalog map is accepted; the failure comes from the selected record that has no file
    // name.
    EXPECT_FALSE(BuildDeleteMarks(state, nullptr, files, &marks)) << "a path cannot be formed";

    // With one file the wording tells whether it is read-only. With several the flag changes
    // nothing, as the count of 3 with true shows.
    EXPECT_EQ("Permanently delete the associated image file?", DeleteQuestionText(1, false));
    EXPECT_EQ("Permanently delete the read-only image file?", DeleteQuestionText(1, true));
    EXPECT_EQ("Permanently delete these 3 image files?", DeleteQuestionText(3, true));
}

TEST(DeletablePath, OnlyARegularFileOrLinkNamedByOneComponent)
{
    bvtest::TempDir dir;
    ASSERT_TRUE(bvtest::WriteFile(dir.File("a.jpg"), "x"));
    // The link points at a file that exists, but it is the link itself that is named for deletion.
    ASSERT_EQ(0, symlink(dir.File("a.jpg").c_str(), dir.File("link.jpg").c_str()));
    ASSERT_EQ(0, mkdir(dir.File("sub").c_str(), 0755));
    // The name and the path are judged together. A name with a slash, a dot name or an empty name
    // is refused, and so is a null name even when the path beside it is a good file.
    const struct {
        const char* file;
        std::string path;
        bool ok;
    } cases[] = {
        {"a.jpg", dir.File("a.jpg"), true},
        {"link.jpg", dir.File("link.jpg"), true},
        {"sub", dir.File("sub"), false},
        {"gone.jpg", dir.File("gone.jpg"), false},
        {"../a.jpg", dir.File("../a.jpg"), false},
        {"..", dir.File(".."), false},
        {".", dir.File("."), false},
        {"", dir.path() + "/", false},
        {nullptr, dir.File("a.jpg"), false},
    };
    // The message replaces a null name by a word, because streaming a null char pointer is
    // undefined.
    for (const auto& c : cases)
        EXPECT_EQ(c.ok, DeletablePath(c.file, c.path.c_str())) << (c.file ? c.file : "null");
}

TEST(UsableClipText, ValidUtf8WithoutNulOnly)
{
    // Tabs, newlines and two-byte characters must all pass.
    EXPECT_TRUE(UsableClipText("File\tTitle\nx.jpg\t\xc3\xa9t\xc3\xa9\n"));
    EXPECT_FALSE(UsableClipText(""));
    // The bytes ff and fe cannot occur anywhere in UTF-8.
    EXPECT_FALSE(UsableClipText("File\n\xff\xfe"));
    // The explicit length keeps what follows the embedded NUL, where the plain constructor would
    // stop. The 8 bytes are the 7 written characters and the literal's own terminator.
    EXPECT_FALSE(UsableClipText(std::string("File\n\0x", 8)));
}

// ---- the commands on a display

std::vector<std::string> gAsked;

// Answers the question box and notes "title,message,buttons" with the QB_
// mask of its shown buttons, and the label of a relabelled button.
class ExpectQuestion : public wxExpectModalBase<QuestionDialog> {
public:
    explicit ExpectQuestion(int answer) : answer(answer) {}

protected:
    // Runs in place of the user while the box is up. The method is const, so what it sees goes
    // into the global gAsked and not into a member.
    int OnInvoked(QuestionDialog* box) const override
    {
        int mask = 0;
        std::string labels;
        // This order fixes the order of the labels in the note, whatever the layout of the box.
        for (int bit : {QB_OK, QB_YES, QB_NO, QB_CANCEL}) {
            // A button may be absent or merely hidden; both count as not offered.
            wxButton* b = box->button(bit);
            if (b && b->IsShown()) {
                mask |= bit;
                labels += "," + b->GetLabelText().utf8_string();
            }
        }
        gAsked.push_back(box->GetTitle().utf8_string() + "," +
                         box->message().utf8_string() + "," +
                         std::to_string(mask) + labels);
        // The returned value becomes the result of the modal box, so the command goes on as if
        // that button had been pressed.
        return answer;
    }

private:
    int answer;
};

// Runs the record commands on a display whose records name real files in the fixture's temporary
// folder. ShowFiles sets up both sides, and Shown and Exists then tell the view and the disk
// apart, since several commands change one without the other.
class ClipboardTest : public bvtest::ControllerFixture<bvtest::WxTest> {
protected:
    void SetUp() override
    {
        bvtest::ControllerFixture<bvtest::WxTest>::SetUp();
        // The notes are global and outlive a test, so those of an earlier one must go.
        gAsked.clear();
    }
    void TearDown() override
    {
        // A probe set by a test is a local object that is already destroyed here, so the pointer
        // to it must be dropped before another command could use it.
        UseFileProbe(nullptr);
        bvtest::ControllerFixture<bvtest::WxTest>::TearDown();
    }
    // Folder records of real files in dir, the given ones selected.
    void ShowFiles(const std::vector<std::string>& names, const std::vector<int>& selected)
    {
        // Starts from an empty display, so the indices in selected count from the first name
        // given.
        ctx()->Clear(nullptr);
        ctx()->SetSource(dir.path().c_str());
        for (const std::string& name : names) {
            bvtest::WriteFile(dir.File(name), "picture");
            DBRecord& r = ctx()->Display().NewRecord();
            r.SetField(PDBFfile, name.c_str());
            r.SetField(PDBFlocation, dir.path().c_str());
        }
        ctx()->SelectNone();
        for (int i : selected)
            ctx()->Select(i, true);
    }
    std::vector<std::string> Shown()
    {
        std::vector<std::string> names;
        for (int i = 0; i < ctx()->Display().GetSize(); ++i)
            names.push_back(PDBgetField(ctx()->Display()[i], PDBFfile).GetString(0));
        return names;
    }
    // True for a folder as well as a file, which the test with a folder in a file's place relies
    // on.
    bool Exists(const std::string& name) { return access(dir.File(name).c_str(), F_OK) == 0; }
    // Gives a reference so that a test can also clear the notes between two commands.
    std::vector<std::string>& Asked() { return gAsked; }
    // Compares whole call strings, arguments included, but says nothing about their order or
    // number.
    bool Called(const std::vector<std::string>& calls, const std::string& call)
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
};

TEST_F(ClipboardTest, CopyPutsTheRecordTextOnTheClipboardAndEnablesPaste)
{
    ShowFiles({"a.jpg", "b.jpg"}, {1});
    ASSERT_TRUE(clipRecords(PC_COPY));
    std::string text;
    ASSERT_TRUE(GetClipboardText(&text));
    // The expected text is built from the selection after the copy, so this also requires the copy
    // to leave the selection alone.
    EXPECT_EQ(RecordClipText(*ctx()), text);
    EXPECT_TRUE(Called(gui->frame->calls, "EchoAction(Copied,1)"));
    // Presence is checked first, so the state is asked only for a menu item that was recorded.
    EXPECT_TRUE(gui->frame->items.count(wxID_PASTE) && gui->frame->Enabled(wxID_PASTE));
    EXPECT_EQ(2, ctx()->Display().GetSize()) << "copy removes nothing";
}

TEST_F(ClipboardTest, ClearAndClearInverseTakeRecordsOutOfTheViewOnly)
{
    ShowFiles({"a.jpg", "b.jpg", "c.jpg"}, {1});
    ASSERT_TRUE(clipRecords(PC_CLEAR));
    EXPECT_EQ((std::vector<std::string>{"a.jpg", "c.jpg"}), Shown());
    EXPECT_EQ("No records changed", MessageLine());
    // Clearing drops the record from the view while its file stays on disk.
    EXPECT_TRUE(Exists("b.jpg"));

    ctx()->SelectAll();
    EXPECT_FALSE(clipRecords(PC_CLEAR_INVERSE)) << "every record selected: none to clear";
    EXPECT_EQ(2, ctx()->Display().GetSize());
    // The failed call still leaves its trace: two records were selected before it and none are
    // after it.
    EXPECT_EQ(0, ctx()->TotalSelected());
}

TEST_F(ClipboardTest, DeleteAsksOnceThenRemovesFilesRecordsAndViewerImages)
{
    ShowFiles({"a.jpg", "b.jpg", "c.jpg"}, {0, 2});
    PImageRing* shown = reinterpret_cast<PImageRing*>(&gui); // a marker, never used as a view
    // The address only has to be non-null, so that the viewer double reports a match for a deleted
    // file.
    gui->imager->match = shown;
    gui->imager->ready = false;
    bool done = false;
    // One expected question is supplied for two files, so asking per file would not match the
    // script.
    wxTEST_DIALOG(done = clipRecords(PC_DELETE_FILES), ExpectQuestion(QB_ANSWER_YES));
    ASSERT_TRUE(done);
    ASSERT_EQ(1u, Asked().size());
    // The mask 14 is 2 + 4 + 8: three of the four buttons looked for were shown, with the labels
    // that follow it.
    EXPECT_EQ("Delete files,Permanently delete these 2 image files?,14,Yes,Just cut,Cancel",
              Asked()[0]);
    EXPECT_FALSE(Exists("a.jpg"));
    EXPECT_TRUE(Exists("b.jpg"));
    EXPECT_FALSE(Exists("c.jpg"));
    EXPECT_EQ((std::vector<std::string>{"b.jpg"}), Shown());
    // One message per deleted file, in display order, so a.jpg comes first.
    EXPECT_EQ(2, msgs.Count(DMCinfo));
    EXPECT_EQ("Deleted file '" + dir.File("a.jpg") + "'", msgs.All()[0].text);
    // Each viewed image made current and closed; no image left: hidden.
    const std::vector<std::string>& v = gui->imager->calls;
    EXPECT_TRUE(Called(v, "Advance(ring)"));
    EXPECT_TRUE(Called(v, "CloseImage(0)"));
    // The redraw has to be the last call, after the closing of images.
    EXPECT_EQ("Redraw()", v.back());
    EXPECT_TRUE(Called(v, "HideViewer()"));
    // Takes the marker back before the fixture is torn down.
    gui->imager->match = nullptr;
}

TEST_F(ClipboardTest, JustCutCutsWithoutDeletingAndCancelChangesNothing)
{
    ShowFiles({"a.jpg", "b.jpg"}, {0});
    // Starts as true so that the false expected after Cancel must come from the command.
    bool done = true;
    wxTEST_DIALOG(done = clipRecords(PC_DELETE_FILES), ExpectQuestion(QB_ANSWER_CANCEL));
    EXPECT_FALSE(done);
    EXPECT_EQ(2, ctx()->Display().GetSize());
    EXPECT_EQ(QB_ANSWER_CANCEL, gConfirmResponse);

    // The No answer belongs to the button labelled "Just cut": the command succeeds, yet the file
    // stays.
    wxTEST_DIALOG(done = clipRecords(PC_DELETE_FILES), ExpectQuestion(QB_ANSWER_NO));
    ASSERT_TRUE(done);
    EXPECT_EQ("Delete files,Permanently delete the associated image file?,14,Yes,Just cut,Cancel",
              Asked().back());
    EXPECT_TRUE(Exists("a.jpg"));
    EXPECT_EQ((std::vector<std::string>{"b.jpg"}), Shown());
    std::string text;
    // Cutting still puts the record text on the clipboard, so the record taken from the view can
    // be pasted back.
    ASSERT_TRUE(GetClipboardText(&text));
    EXPECT_NE(std::string::npos, text.find("a.jpg"));
}

// Another program holds the catalog: cutting its records or deleting
// their files would take them out of a catalog that keeps them.
TEST_F(ClipboardTest, CutAndDeleteLeaveAReadOnlyCatalogsRecordsAndFiles)
{
    const std::string path = Catalog("held");
    ASSERT_TRUE(main->OpenCatalog(path.c_str()));
    ctx()->Clear(nullptr);
    ctx()->SetSource(dir.path().c_str());
    for (int i = 0; i < 2; ++i) {
        DBRecord& r = ctx()->Display().NewRecord();
        r = Photo(i, ctx()->Display().GetFieldInfo());
        // Overrides the sample's location so that the records point at the files written on the
        // next line. Without it the check that the files survive would not concern these records.
        r.SetField(PDBFlocation, dir.path().c_str());
        ASSERT_TRUE(bvtest::WriteFile(dir.File("img" + std::to_string(i) + ".jpg"), "picture"));
    }
    ctx()->Reconcile();
    // The records must be in the catalog before it is closed, since the refusal concerns catalog
    // records and not loose ones.
    ASSERT_EQ(ctx()->AddRecords(), 2) << msgs.Dump();
    main->CloseCatalog();
    // Lives until the end of the test, so the catalog stays held while both commands run.
    PContext holder;
    ASSERT_TRUE(holder.OpenDB(path.c_str(), false));
    ASSERT_TRUE(main->OpenCatalog(path.c_str()));
    // The second opening succeeds but without the right to write; the rest of the test rests on
    // this.
    ASSERT_TRUE(ctx()->ReadOnly());
    for (PCommand command : {PC_CUT, PC_DELETE_FILES}) {
        // closing the catalog took its records off the display: show them again
        ShowWholeCatalog();
        ctx()->Reconcile();
        ctx()->SelectAll();
        // Cleared for each command so that the count of one applies to it alone.
        msgs.Clear();
        EXPECT_FALSE(clipRecords(command)) << command;
        EXPECT_EQ(1, msgs.Count(DMCinput, "Read-only catalog 'held' cannot be changed"))
            << command << msgs.Dump();
        // The refusal comes before any question, so the user is not asked to confirm something
        // that cannot be done.
        EXPECT_TRUE(Asked().empty()) << command;
        EXPECT_EQ(2, ctx()->Display().GetSize()) << command;
        EXPECT_TRUE(Exists("img0.jpg") && Exists("img1.jpg")) << command;
    }
}

// While a second copy holds the shadow catalog, records cut from the
// catalog would go to it and be lost at the exit: the Cut is refused with
// the reason and the catalog keeps them.
TEST_F(ClipboardTest, CutFromTheCatalogIsRefusedWhileTheShadowCatalogIsNotOpen)
{
    const std::string shadow = dir.File("shadow.qvc");
    PContext first;  // the copy of the program started first
    // The first context must take the shadow catalog before the program tries, or the refusal
    // below would not arise.
    ASSERT_TRUE(first.ShadowDB(shadow.c_str()));
    EXPECT_FALSE(main->OpenShadow(shadow.c_str()));
    // The catalog itself is opened normally with two records; what stops the Cut is the shadow
    // catalog.
    OpenWith(Catalog("cut"), 2);
    ShowWholeCatalog();
    ctx()->Reconcile();
    ctx()->SelectAll();
    EXPECT_FALSE(clipRecords(PC_CUT));
    ASSERT_EQ(gui->windows.boxes.size(), 1u);
    EXPECT_EQ(gui->windows.boxes[0].title, "Change Not Kept");
    EXPECT_NE(gui->windows.boxes[0].message.find("another copy of Brevantoria has it open"),
              wxString::npos);
    EXPECT_EQ(ctx()->Display().GetSize(), 2);
    // The view and the catalog are checked separately, because a cut could empty one and not the
    // other.
    EXPECT_EQ(ctx()->GetDB()->TotalRecords(), 2);
    main->OpenShadow(nullptr);
}

TEST_F(ClipboardTest, ReadOnlyFilesAreAskedAboutAndCancelKeepsWhatWasDone)
{
    StubFiles files;
    ShowFiles({"a.jpg", "b.jpg", "c.jpg"}, {0, 1, 2});
    // The probe calls b.jpg read-only although the file on disk is an ordinary one, so the result
    // does not depend on file modes or on the user running the test.
    files.state = {{dir.File("a.jpg"), true}, {dir.File("b.jpg"), false}, {dir.File("c.jpg"), true}};
    UseFileProbe(&files);
    bool done = false;
    // The answers are used in order: the first is for the whole delete, the second for the one
    // read-only file met on the way.
    wxTEST_DIALOG(done = clipRecords(PC_DELETE_FILES), ExpectQuestion(QB_ANSWER_YES),
                  ExpectQuestion(QB_ANSWER_CANCEL));
    // Cancelling the second question still counts as done, because a.jpg had already been deleted.
    ASSERT_TRUE(done);
    ASSERT_EQ(2u, Asked().size());
    EXPECT_EQ("Delete files,Permanently delete these 3 image files?,14,Yes,Just cut,Cancel",
              Asked()[0]);
    // The mask 11 is 1 + 2 + 8, a different set of three buttons from the first question's 14.
    EXPECT_EQ("Delete files,Delete read-only file '" + dir.File("b.jpg") +
                  "'?,11,Yes,Yes to All,Cancel",
              Asked()[1]);
    EXPECT_FALSE(Exists("a.jpg"));
    EXPECT_TRUE(Exists("b.jpg"));
    // c.jpg could be written, but it comes after the cancelled file and is no longer reached.
    EXPECT_TRUE(Exists("c.jpg"));
    // a.jpg is gone, so its record leaves the view; the others stay.
    EXPECT_EQ((std::vector<std::string>{"b.jpg", "c.jpg"}), Shown());

    // One read-only file: asked once, with "read-only".
    ShowFiles({"b.jpg"}, {0});
    // Empties the notes of the first part so that the count below covers the next command alone.
    Asked().clear();
    // The stub's map is unchanged and still lists b.jpg as not writable. With a single file the
    // read-only warning is part of the first question, so no second one follows.
    wxTEST_DIALOG(done = clipRecords(PC_DELETE_FILES), ExpectQuestion(QB_ANSWER_YES));
    ASSERT_TRUE(done);
    ASSERT_EQ(1u, Asked().size());
    EXPECT_EQ("Delete files,Permanently delete the read-only image file?,14,Yes,Just cut,Cancel",
              Asked()[0]);
    EXPECT_FALSE(Exists("b.jpg"));
}

TEST_F(ClipboardTest, DeleteRefusesWhatIsNotAPlainFile)
{
    ShowFiles({"a.jpg"}, {0});
    ASSERT_EQ(0, unlink(dir.File("a.jpg").c_str()));
    // A folder now stands where the record expects its file, so the path exists but is not
    // something delete may remove.
    ASSERT_EQ(0, mkdir(dir.File("a.jpg").c_str(), 0755));
    bool done = false;
    wxTEST_DIALOG(done = clipRecords(PC_DELETE_FILES), ExpectQuestion(QB_ANSWER_YES));
    // The command reports success although nothing was deleted; the warning is what tells the
    // user.
    ASSERT_TRUE(done);
    EXPECT_TRUE(Exists("a.jpg"));
    ASSERT_EQ(1, msgs.Count(DMCwarning));
    EXPECT_EQ("Cannot delete '" + dir.File("a.jpg") + "'", msgs.All().back().text);
    EXPECT_TRUE(Shown().empty()) << "its record is still removed";
    rmdir(dir.File("a.jpg").c_str());
}

TEST_F(ClipboardTest, CopyFileNamesAndPositionsShowTheirCounts)
{
    ShowFiles({"a.jpg", "b.jpg"}, {0, 1});
    // Only the first record gets a position, so the check fails while both are selected and passes
    // once the second is deselected.
    ctx()->Display()[0].SetField(PDBFlatitude, 1.5f);
    ctx()->Display()[0].SetField(PDBFlongitude, 2.5f);
    EXPECT_FALSE(checkGlobalPositions());
    ASSERT_TRUE(copyFilenames());
    EXPECT_EQ("Copied 2 file names", MessageLine());
    std::string text;
    ASSERT_TRUE(GetClipboardText(&text));
    EXPECT_EQ(dir.File("a.jpg") + "\n" + dir.File("b.jpg") + "\n", text);
    ctx()->Select(1, false);
    EXPECT_TRUE(checkGlobalPositions());
    ASSERT_TRUE(copyGlobalPositions());
    EXPECT_EQ("Copied 1 global position(s)", MessageLine());
    ASSERT_TRUE(GetClipboardText(&text));
    // A single position ends without a newline, while the file names above end in one each.
    EXPECT_EQ("1.500000 2.500000", text);
    ctx()->SelectNone();
    // With nothing selected both commands report failure instead of copying an empty text.
    EXPECT_FALSE(copyFilenames());
    EXPECT_FALSE(copyGlobalPositions());
}

// Runs a tool while our event loop goes on answering the clipboard; its
// standard output, or "<failed>".
std::string RunBesideLoop(const std::vector<std::string>& args, const std::string& input = "")
{
    // Files serve as the tool's input and output instead of pipes, so it cannot block on a full
    // pipe while this process is busy with its event loop.
    bvtest::TempDir io;
    const std::string out = io.File("out"), in = io.File("in");
    bvtest::WriteFile(in, input);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptors 0 and 1 of the new process are opened on the two files; its error output stays
    // shared with the test.
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The entries point into the strings of args, which outlive the call. The cast is needed
    // because the interface takes pointers to non-const characters.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end in a null pointer.
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        return "<failed>";
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    // waitpid with WNOHANG gives 0 while the tool still runs, and each such round lets the event
    // loop work. A blocking wait would hang, because the tool waits for clipboard data that this
    // process has to deliver.
    for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        bvtest::Yield(1);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? bvtest::ReadFile(out) : "<failed>";
}

TEST_F(ClipboardTest, XclipReadsOurTextsAndItsTextPastes)
{
    ASSERT_TRUE(bvtest::RequireTool("xclip", "xclip"));
    // The second name has two-byte characters, so the exchange is tested beyond plain ASCII.
    ShowFiles({"a.jpg", "\xc3\xa9t\xc3\xa9.jpg"}, {0, 1});
    ASSERT_TRUE(clipRecords(PC_COPY));
    // Taken while the selection is still the one that was copied.
    const std::string records = RecordClipText(*ctx());
    EXPECT_EQ(records, RunBesideLoop({"xclip", "-o", "-selection", "clipboard"}));
    ASSERT_TRUE(copyFilenames());
    EXPECT_EQ(FileNameClipText(*ctx()), RunBesideLoop({"xclip", "-o", "-selection", "clipboard"}));

    {
        // The locker opens the clipboard and closes it at the end of the block. Emptying it first
        // ensures that what is pasted later cannot be our own earlier text.
        wxClipboardLocker locker;
        wxTheClipboard->Clear();
    }
    bvtest::Yield(5);
    // xclip -i stays to serve what it was given until another owner takes
    // the clipboard.
    EXPECT_EQ("", RunBesideLoop({"xclip", "-i", "-selection", "clipboard"},
                                "File\tLocation\tNBytes\tHashVal\tTitle\n"
                                "\"x.jpg\"\t\"/p\"\t10\t11\t\"One\"\n"
                                "\"y.jpg\"\t\"/p\"\t20\t21\t\"\xc3\xa9t\xc3\xa9\"\n"));
    // Until the toolkit has seen that it no longer owns the clipboard.
    bvtest::Yield(20);
    // Earlier calls are dropped so that the one looked for below must come from the paste.
    gui->exchange.calls.clear();
    ASSERT_TRUE(pasteRecords());
    EXPECT_EQ(std::string("*EX"), ctx()->GetSource());
    ASSERT_EQ(2, ctx()->Display().GetSize());
    // The second record carries the accented title, which must survive the way through the
    // clipboard byte for byte.
    EXPECT_STREQ("\xc3\xa9t\xc3\xa9", PDBgetField(ctx()->Display()[1], PDBFtitle).GetString(0));
    EXPECT_TRUE(Called(gui->exchange.calls, "checkRecords(1,0)"));
    EXPECT_EQ("Pasted 2 records", msgs.All().back().text);
}

} // namespace
