/*
 * Checks how new catalogs are named, made and refused, first through the name and path functions,
 * then through createCatalog, and last through the NewCatalog dialog, built directly or run
 * modally by newCatalogCommand. The fixture opens a catalog with two records before each of its
 * tests. After a success the new catalog is the open one, while after a failure or a cancel the
 * earlier catalog has to be open still, with its records. The open path, the record count, the
 * message line and the files on disk show which of the two happened.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <wx/filepicker.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/dialogcheck.h"
#include "bv_events.h"
#include "dbhlink.h"
#include "dbjournal.h"
#include "main.h"
#include "newcatalog.h"
#include "test_controller_fixture.h"

namespace {

using bvtest::PressButton;
using bvtest::ReadFile;
using bvtest::WhenShown;

TEST(CatalogName, BareFileNamesOnly)
{
    // The length limit counts bytes, not characters: 251 bytes plus the four of ".qvc" make 255,
    // the usual limit for a file name, and 252 would make 256. "é" takes two bytes, so with 249
    // letters it just fits and with 250 it does not. Dots inside a name are fine, but a slash, a
    // control character or a name that is only "." or ".." is refused.
    const struct {
        wxString name;
        bool valid;
    } cases[] = {
        {"Untitled", true},
        {"Trip 2010", true},
        {".hidden", true},
        {"..x", true},
        {"a.b", true},
        {wxString::FromUTF8("Zürich"), true},
        {wxString(251, 'n'), true},
        {wxString(252, 'n'), false},
        {wxString::FromUTF8("é") + wxString(249, 'n'), true}, // 2 + 249 bytes
        {wxString::FromUTF8("é") + wxString(250, 'n'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"/etc/passwd", false},
        {"a\tb", false},
        {"a\nb", false},
        {"a\x7f", false},
        {wxString::FromUTF8("a\xc2\x85" "b"), false}, // C1 next-line
    };
    for (const auto& c : cases)
        EXPECT_EQ(validCatalogName(c.name), c.valid) << c.name.utf8_string();
}

TEST(CatalogName, PathIsFolderNameAndSuffix)
{
    EXPECT_EQ(newCatalogPath("/photos", "Untitled"), "/photos/Untitled.qvc");
    // The suffix is added even if the name already has a dot, and what follows that dot is not
    // replaced.
    EXPECT_EQ(newCatalogPath("/photos", "a.b"), "/photos/a.b.qvc");
}

// Every test starts with the catalog Current open, holding two records, and with no messages kept
// from opening it.
class NewCatalogTest : public bvtest::ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        ASSERT_FALSE(dir.path().empty());
        current = Catalog("Current");
        OpenWith(current, 2);
        // The dialog offers this folder by default, so it has to be the temporary one before a
        // test may create anything.
        ASSERT_EQ(GetCatalogDir(), dir.path());
        msgs.Clear();
    }
    // The flag as the catalog's header keeps it, read by opening it again.
    bool StoredUnique(const std::string& path)
    {
        // Closing first makes the flag come from the file and not from the object in memory.
        // Afterwards the catalog at path is the open one, and callers go on with it.
        main->CloseCatalog();
        EXPECT_TRUE(main->OpenCatalog(path.c_str()));
        return ctx()->Unique();
    }
    bool Exists(const std::string& path) const { return access(path.c_str(), F_OK) == 0; }
    long Records() { return ctx()->GetDB()->TotalRecords(); }

    // Path of the catalog opened in SetUp. Tests of a refusal or a failure expect it to be still
    // open.
    std::string current;
};

TEST_F(NewCatalogTest, DefaultsAndMultipleCreateTheCatalog)
{
    const struct {
        const char* name;
        bool single;
    } cases[] = {{"Untitled", true}, {"Loose", false}};
    for (const auto& c : cases) {
        const std::string path = Catalog(c.name);
        ASSERT_TRUE(createCatalog(dir.path(), c.name, c.single)) << c.name;
        EXPECT_TRUE(Exists(path));
        EXPECT_EQ(std::string(ctx()->GetDBPath()), path);
        EXPECT_EQ(MessageLine(), "Empty catalog");
        EXPECT_TRUE(msgs.Has(DMCinfo, "Opened new catalog '" + path + "'"));
        // The flag is checked twice: here on the open catalog, then in its file after closing and
        // opening it again.
        EXPECT_EQ(ctx()->Unique(), c.single);
        EXPECT_EQ(StoredUnique(path), c.single) << c.name;
    }
}

TEST_F(NewCatalogTest, ExistingCatalogOpensWithItsRecords)
{
    main->CloseCatalog();
    const std::string trip = Catalog("Trip");
    OpenWith(trip, 3);
    ASSERT_TRUE(ctx()->Unique());
    main->CloseCatalog();
    // Trip must not be the open catalog when createCatalog is called, so the test goes back to
    // Current first.
    ASSERT_TRUE(main->OpenCatalog(current.c_str()));

    // The name belongs to an existing catalog made with the flag set. It is opened and not
    // replaced: its three records stay, but the choice passed here changes the flag, also in the
    // file.
    ASSERT_TRUE(createCatalog(dir.path(), "Trip", false));
    EXPECT_EQ(std::string(ctx()->GetDBPath()), trip);
    EXPECT_EQ(Records(), 3);
    EXPECT_FALSE(StoredUnique(trip));
    EXPECT_EQ(Records(), 3);
}

TEST_F(NewCatalogTest, FileThatIsNoCatalogStaysByteForByte)
{
    const std::string notes = Catalog("Notes");
    // The text is longer than 5000 bytes, so the later comparison would notice a change at the
    // start as well as a cut-off end.
    const std::string bytes = "Shopping list\nbread\nmilk\n" + std::string(5000, 'x');
    ASSERT_TRUE(bvtest::WriteFile(notes, bytes));
    EXPECT_FALSE(createCatalog(dir.path(), "Notes", true));
    EXPECT_EQ(ReadFile(notes), bytes);
    ASSERT_TRUE(ctx()->Ready()) << "the catalog open before stays open";
    EXPECT_EQ(std::string(ctx()->GetDBPath()), current);
    EXPECT_EQ(Records(), 2);
    EXPECT_EQ(MessageLine(), "Missing catalog '" + notes + "'");
}

// A new catalog whose header cannot be written (a full disk) is not kept
// open under its name: the window's title and the recent list keep
// naming the catalog open before, which is open again, and the line
// says why.
TEST_F(NewCatalogTest, ANewCatalogThatCannotBeWrittenIsGivenUp)
{
    // The disk fills at once, or after the journal's first 4 KB.
    for (long room : {0L, 4096L}) {
        SCOPED_TRACE(room);
        const std::string path = Catalog("Full");
        // Static because the lambda below is stored as a plain function pointer and cannot capture
        // a local variable.
        static long bytesLeft;
        bytesLeft = room;
        // Copies the whole table of calls, so that one assignment can put the real write function
        // back.
        const DBJournalCalls real = dbj_calls;
        // Acts like a disk with limited room. With 4096 bytes left, a write of 5000 stores 4096
        // and returns that count, and the next one fails with ENOSPC. With no room at all, the
        // very first write fails.
        dbj_calls.write = [](int fd, const void* data, size_t size) -> ssize_t {
            if (bytesLeft <= 0) {
                errno = ENOSPC;
                return -1;
            }
            const ssize_t done = ::write(fd, data, std::min(size, (size_t)bytesLeft));
            if (done > 0)
                bytesLeft -= done;
            return done;
        };
        msgs.Clear();
        const bool made = createCatalog(dir.path(), "Full", true);
        // Put back straight after the call, because a failing ASSERT further down leaves the test
        // at once and the limited write would stay in place. The full disk does last through all
        // of createCatalog, including its return to the earlier catalog.
        dbj_calls = real;
        EXPECT_FALSE(made);
        EXPECT_FALSE(Exists(path)) << "its file removed";
        EXPECT_FALSE(Exists(path + ".journal")) << "and its journal";
        // Giving up the half-made catalog must not add an error about closing to the one the user
        // is told.
        EXPECT_FALSE(msgs.Contains(DMCdata, "Error closing database")) << msgs.Dump();
        ASSERT_TRUE(ctx()->Ready());
        EXPECT_EQ(std::string(ctx()->GetDBPath()), current);
        EXPECT_EQ(Records(), 2);
        // The title names the earlier catalog again, without a trace of the one that failed.
        EXPECT_EQ(std::string(gui->frame->GetTitle().utf8_str()), "Brevantoria - Current");
        const std::string line = MessageLine();
        EXPECT_EQ(line, "New catalog 'Full' not made: " + std::string(std::strerror(ENOSPC)) +
                            " ('" + path + "')");
        EXPECT_EQ(GetCatalogFullName(), wxString(current));
    }
}

// A new catalog that cannot even be opened says why it was not made, not
// that a catalog is missing.
TEST_F(NewCatalogTest, ANewCatalogThatCannotBeOpenedSaysItWasNotMade)
{
    // This folder is never created, so opening a file in it fails before anything is written.
    const std::string folder = dir.File("gone");
    EXPECT_FALSE(createCatalog(folder, "Lost", true));
    const std::string line = MessageLine();
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix.
    EXPECT_EQ(line.rfind("New catalog 'Lost' not made: ", 0), 0u) << line;
    EXPECT_EQ(line.find("Missing catalog"), std::string::npos) << line;
    ASSERT_TRUE(ctx()->Ready());
    EXPECT_EQ(std::string(ctx()->GetDBPath()), current);
}

TEST_F(NewCatalogTest, RefusedNameClosesAndCreatesNothing)
{
    // These names would lead out of the folder, lead into a subfolder, name no file at all, or
    // hold a control character. Each must be refused before the open catalog is closed.
    const char* const names[] = {"../Escaped", "sub/Inner", "..", "", "tab\there"};
    for (const char* name : names) {
        msgs.Clear();
        EXPECT_FALSE(createCatalog(dir.path(), name, true)) << name;
        EXPECT_TRUE(msgs.Has(DMCinput, std::string("Invalid catalog name '") + name + "'"));
        ASSERT_TRUE(ctx()->Ready()) << name;
        EXPECT_EQ(std::string(ctx()->GetDBPath()), current);
        EXPECT_EQ(Records(), 2);
    }
    // Joined to the folder unchecked, "../Escaped" would have created this file one level up.
    EXPECT_FALSE(Exists(dir.path() + "/../Escaped.qvc"));
    EXPECT_FALSE(Exists(dir.File("..qvc")));
}

TEST_F(NewCatalogTest, MadeAsTheMenuMakesIt)
{
    // The dialog is built but never shown, so its starting values can be read without a modal
    // loop.
    NewCatalog* dialog = new NewCatalog(Parent());
    EXPECT_EQ(dialog->GetId(), ID_NEWCATALOG);
    EXPECT_EQ(dialog->GetTitle(), "New Catalog");
    EXPECT_STREQ(dialog->GetClassInfo()->GetClassName(), L"NewCatalog");
    EXPECT_EQ(dialog->cat_name(), "Untitled");
    EXPECT_EQ(dialog->dir_name(), wxString(dir.path()));
    EXPECT_EQ(dialog->dir_label->GetLabelText(), wxString(dir.path()));
    EXPECT_TRUE(dialog->single_entry());
    EXPECT_EQ(dialog->name_text->GetId(), ID_NEWCATALOG_NAME);
    EXPECT_EQ(dialog->single_radio->GetLabel(), "Single");
    wxRadioButton* multiple = dynamic_cast<wxRadioButton*>(dialog->FindWindow(ID_NEWCATALOG_MULTIPLE));
    ASSERT_NE(multiple, nullptr);
    EXPECT_EQ(multiple->GetLabel(), "Multiple");
    EXPECT_FALSE(multiple->GetValue());
    // Without wxDIRP_CHANGE_DIR a pick does not change the program's working folder, and without
    // wxDIRP_USE_TEXTCTRL the picker has no text field, which is why GetTextCtrl() gives null
    // below.
    const long style = dialog->dir_picker->GetWindowStyle();
    EXPECT_FALSE(style & wxDIRP_CHANGE_DIR);
    EXPECT_FALSE(style & wxDIRP_USE_TEXTCTRL);
    EXPECT_EQ(dialog->dir_picker->GetTextCtrl(), nullptr);
    EXPECT_EQ(dialog->dir_picker->GetPath(), wxString(dir.path()));
    EXPECT_NE(dialog->FindWindow(wxID_SAVE), nullptr);
    EXPECT_NE(dialog->FindWindow(wxID_CANCEL), nullptr);
    dialog->Destroy();

    // wxWidgets creates the object by class name through the default constructor, which builds no
    // controls. No window exists behind it, so it is deleted directly and not through Destroy().
    wxObject* made = wxCreateDynamicObject("NewCatalog");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<NewCatalog*>(made)->name_text, nullptr);
    delete made;
}

// The folder line follows the picker at once, a folder name with '&' is
// shown as it is, and the working folder stays where it was.
TEST_F(NewCatalogTest, PickedFolderShownAndWorkingFolderKept)
{
    const std::string other = dir.File("R&D");
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);

    NewCatalog* dialog = new NewCatalog(Parent());
    dialog->dir_picker->SetPath(other);
    // The test sends the change event itself, so that the dialog's handler runs as it does after a
    // pick by the user.
    wxFileDirPickerEvent changed(wxEVT_DIRPICKER_CHANGED, dialog->dir_picker, ID_NEWCATALOG_DIR,
                                 other);
    dialog->dir_picker->GetEventHandler()->ProcessEvent(changed);
    EXPECT_EQ(dialog->dir_name(), wxString(other));
    // GetLabelText() drops the mark of a shortcut key, so a label set to a bare "R&D" would come
    // back as "RD". The name comes back whole only if the dialog escapes the "&".
    EXPECT_EQ(dialog->dir_label->GetLabelText(), wxString(other));
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, before);

    ASSERT_TRUE(createCatalog(dialog->dir_name(), dialog->cat_name(), dialog->single_entry()));
    EXPECT_TRUE(Exists(other + "/Untitled.qvc"));
    dialog->Destroy();
}

TEST_F(NewCatalogTest, SaveCancelAndRefusedNameInTheModalRun)
{
    {
        // The callback has to be in place before newCatalogCommand, which does not return until
        // the dialog ends. The block ends its life before the next one is set up.
        WhenShown run([](wxDialog* d) { PressButton(d, wxID_CANCEL); });
        newCatalogCommand(Parent());
        EXPECT_EQ(run.shown, 1);
    }
    EXPECT_EQ(gConfirmResponse, wxID_CANCEL);
    EXPECT_FALSE(Exists(Catalog("Untitled")));
    EXPECT_EQ(std::string(ctx()->GetDBPath()), current);
    EXPECT_EQ(Records(), 2);

    {
        // Both attempts happen within one modal run: the first name is refused and the dialog has
        // to stay open, then a valid name and the other radio button are set and Save closes it.
        WhenShown run([this](wxDialog* d) {
            NewCatalog* nc = static_cast<NewCatalog*>(d);
            nc->name_text->SetValue("../Out");
            PressButton(d, wxID_SAVE);
            EXPECT_TRUE(d->IsModal()) << "a refused name closed the dialog";
            EXPECT_TRUE(msgs.Has(DMCinput, "Invalid catalog name '../Out'"));
            nc->name_text->SetValue("Holiday");
            dynamic_cast<wxRadioButton*>(d->FindWindow(ID_NEWCATALOG_MULTIPLE))->SetValue(true);
            PressButton(d, wxID_SAVE);
        });
        newCatalogCommand(Parent());
    }
    EXPECT_EQ(gConfirmResponse, wxID_OK);
    EXPECT_EQ(std::string(ctx()->GetDBPath()), Catalog("Holiday"));
    EXPECT_FALSE(ctx()->Unique());
    EXPECT_EQ(MessageLine(), "Empty catalog");
}

// Enter in the name field presses Save.
TEST_F(NewCatalogTest, EnterInTheNameSaves)
{
    WhenShown run([](wxDialog* d) {
        NewCatalog* nc = static_cast<NewCatalog*>(d);
        nc->name_text->SetValue("Entered");
        nc->name_text->SetFocus();
        // Simulated keys go to the window that has the focus, so the focus change must be handled
        // before the key is sent. The second Yield lets the key itself be handled.
        bvtest::Yield(5);
        wxUIActionSimulator().Char(WXK_RETURN);
        bvtest::Yield(5);
    });
    newCatalogCommand(Parent());
    EXPECT_EQ(run.shown, 1);
    EXPECT_EQ(gConfirmResponse, wxID_OK);
    EXPECT_EQ(std::string(ctx()->GetDBPath()), Catalog("Entered"));
}

TEST_F(NewCatalogTest, LabelsWholeAndApart)
{
    NewCatalog* dialog = new NewCatalog(Parent());
    std::vector<wxString> texts;
    // Gathers the texts of the dialog's direct children only. GetLabelText() gives them without
    // shortcut marks, as the user reads them.
    for (wxWindow* child : dialog->GetChildren())
        if (dynamic_cast<wxStaticText*>(child))
            texts.push_back(static_cast<wxStaticText*>(child)->GetLabelText());
    for (const char* label : {"Save Catalog As", "Allow at most one catalog entry for each file?"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), wxString(label)), texts.end()) << label;
    bvtest::CheckLooks(dialog, "newcatalog");
}

} // namespace
