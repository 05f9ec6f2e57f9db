// The open and save choosers of the commands as the asking interface
// answers them: titles, filters and default names of every file kind, the
// modal answer, the messages of a cancel and of an empty path, and the
// writer run once on a confirmed save, never on Cancel. (The choosers
// themselves: tests/app/test_dialogasker.cpp.)

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <string>

#include <gtest/gtest.h>

#include <wx/filefn.h>

#include "bv_events.h"
#include "filedialogs.h"
#include "imgreader.h"
#include "pathbytes.h"
#include "support/guidoubles.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

// Collects what Writer was given, so a test can check both how often the save ran and with which
// path.
struct Written {
    int runs = 0;
    wxString path;
};

// data must point at a Written. The 7 is handed back by saveDialog as its own result, which sets a
// save that was written apart from the 0 of a cancel or an empty path.
int Writer(const wxString& path, void* data)
{
    Written* written = static_cast<Written*>(data);
    written->runs++;
    written->path = path;
    return 7;
}

class ChooserTest : public bvtest::WxTest {
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        // The response is a global that outlives a test. Cleared here, a 5100 or 5101 seen later
        // was set by the call under test and not by the test before.
        gConfirmResponse = 0;
    }
    // Answers the next chooser with button and, on OK, path.
    void Answer(int button, const std::string& path)
    {
        // Both lists are replaced, not added to, so an unused answer from an earlier call cannot
        // be taken first.
        doubles.windows.answers = {button};
        doubles.windows.texts = {path};
    }
    // The latest path question put to the asking interface. The list must not be empty, because
    // back() on an empty vector is undefined.
    const PathQuestion& Asked() const { return doubles.windows.paths.back(); }
    bvtest::GuiDoubles doubles;
};

TEST(FileKinds, FiltersAndDefaultNames)
{
    // FT_RECORDS is the one kind that differs between the two directions: it opens two suffixes
    // but saves under "*.*" with a name that has no suffix. The numbers 9 and -1 name no kind and
    // get the same answers as FT_ALL.
    const struct {
        int kind;
        const char *openFilter, *saveFilter, *name;
    } cases[] = {
        {FT_CATALOG, "Database files (*.qvc)|*.qvc", "Database files (*.qvc)|*.qvc",
         "Untitled.qvc"},
        {FT_TIFF, "TIFF files (*.tif)|*.tif", "TIFF files (*.tif)|*.tif", "Untitled.tif"},
        {FT_RADIANCE, "RAD files (*.hdr)|*.hdr", "RAD files (*.hdr)|*.hdr", "Untitled.hdr"},
        {FT_EXR, "EXR files (*.exr)|*.exr", "EXR files (*.exr)|*.exr", "Untitled.exr"},
        {FT_JPEG, "JPEG files (*.jpg)|*.jpg", "JPEG files (*.jpg)|*.jpg", "Untitled.jpg"},
        {FT_TEXT, "TEXT files (*.txt)|*.txt", "TEXT files (*.txt)|*.txt", "Untitled.txt"},
        {FT_HTML, "HTML files (*.html)|*.html", "HTML files (*.html)|*.html", "Untitled.html"},
        {FT_RECORDS, "Records (*.txt;*.qvc)|*.txt;*.qvc", "*.*", "Untitled"},
        {FT_ALL, "*.*", "*.*", "Untitled"},
        {9, "*.*", "*.*", "Untitled"},
        {-1, "*.*", "*.*", "Untitled"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileTypeFilter(c.kind, true), c.openFilter) << c.kind;
        EXPECT_EQ(FileTypeFilter(c.kind, false), c.saveFilter) << c.kind;
        EXPECT_EQ(FileTypeDefaultName(c.kind), c.name) << c.kind;
    }
}

// The image kinds take their suffixes from these records.
TEST(FileKinds, WriterRecordsCarryTheirSuffixes)
{
    // The suffix is held without its dot: "tif" here stands beside "*.tif" and "Untitled.tif" in
    // the table above.
    EXPECT_STREQ(IWInterfaceTIFF.suffix, "tif");
    EXPECT_STREQ(IWInterfaceRad.suffix, "hdr");
    EXPECT_STREQ(IWInterfaceEXR.suffix, "exr");
    EXPECT_STREQ(IWInterfaceJPEG.suffix, "jpg");
}

TEST_F(ChooserTest, ConfirmedSaveRunsTheWriterOnce)
{
    Written written;
    Answer(QB_ANSWER_OK, "/tmp/album.html");
    EXPECT_EQ(saveDialog(Writer, &written, "Web Page", FT_HTML), 7);
    EXPECT_EQ(written.runs, 1);
    EXPECT_EQ(written.path, "/tmp/album.html");
    // The response is compared as a bare number: 5100 after OK, 5101 after Cancel.
    EXPECT_EQ(gConfirmResponse, 5100);
    // An ASSERT, so that the test ends here when no question was put and Asked() does not read an
    // empty list.
    ASSERT_EQ(doubles.windows.Count("AskSavePath"), 1);
    EXPECT_EQ(Asked().title, "Save Web Page as");
    EXPECT_EQ(Asked().wildcard, "HTML files (*.html)|*.html");
    EXPECT_EQ(Asked().name, "Untitled.html");
    EXPECT_EQ(Asked().folder, "");
    EXPECT_TRUE(Asked().confirmReplace);
    EXPECT_EQ(Asked().over, ASK_OVER_MAIN_FRAME);
}

TEST_F(ChooserTest, CancelledSaveNeverWrites)
{
    Written written;
    bvtest::MessageCapture messages;
    // A path is supplied even with Cancel, so zero runs show that the button decides and not a
    // missing path.
    Answer(QB_ANSWER_CANCEL, "/tmp/x.txt");
    // With a null title the word "File" takes its place, both in the question's title and in the
    // trace message.
    EXPECT_EQ(saveDialog(Writer, &written, nullptr, FT_TEXT), 0);
    EXPECT_EQ(written.runs, 0);
    EXPECT_EQ(gConfirmResponse, 5101);
    EXPECT_EQ(Asked().title, "Save File as");
    EXPECT_TRUE(messages.Has(DMCtrace, "Save File cancelled"));
}

TEST_F(ChooserTest, EmptyPathIsAWarningAndNoWrite)
{
    Written written;
    bvtest::MessageCapture messages;
    // OK with no path gives the same 0 as Cancel. The two are told apart by the message: a warning
    // here, a trace there.
    Answer(QB_ANSWER_OK, "");
    EXPECT_EQ(saveDialog(Writer, &written, "Tab-separated Fields", FT_TEXT), 0);
    EXPECT_EQ(written.runs, 0);
    EXPECT_TRUE(messages.Has(DMCwarning, "No path returned"));
}

TEST_F(ChooserTest, OpenChoosesAnExistingFile)
{
    bvtest::TempDir dir;
    const std::string file = dir.path() + "/records.txt";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // on disk before the chooser names it.
    std::ofstream(file) << "File\n";
    // A value to be replaced; the two tests below start from the same one to show that a refused
    // open leaves it as it was.
    wxString path = "before";
    Answer(QB_ANSWER_OK, file);
    EXPECT_TRUE(openDialog(path, "Text File or Catalog", FT_RECORDS));
    EXPECT_EQ(path, file);
    EXPECT_EQ(gConfirmResponse, 5100);
    ASSERT_EQ(doubles.windows.Count("AskOpenPath"), 1);
    EXPECT_EQ(Asked().title, "Open Text File or Catalog");
    EXPECT_EQ(Asked().wildcard, "Records (*.txt;*.qvc)|*.txt;*.qvc");
    EXPECT_EQ(Asked().name, "");
    EXPECT_TRUE(Asked().mustExist);
    EXPECT_EQ(Asked().over, ASK_OVER_MAIN_FRAME);
}

TEST_F(ChooserTest, CancelledOpenLeavesThePath)
{
    bvtest::MessageCapture messages;
    wxString path = "before";
    Answer(QB_ANSWER_CANCEL, "/tmp/x.qvc");
    EXPECT_FALSE(openDialog(path, nullptr, FT_CATALOG));
    EXPECT_EQ(path, "before");
    EXPECT_EQ(gConfirmResponse, 5101);
    EXPECT_EQ(Asked().title, "Open File");
    // The trace says "Choose File" although the question's title says "Open File".
    EXPECT_TRUE(messages.Has(DMCtrace, "Choose File cancelled"));
}

TEST_F(ChooserTest, EmptyOpenPathIsAWarning)
{
    bvtest::MessageCapture messages;
    wxString path = "before";
    Answer(QB_ANSWER_OK, "");
    EXPECT_FALSE(openDialog(path, nullptr, FT_TEXT));
    EXPECT_EQ(path, "before");
    EXPECT_TRUE(messages.Has(DMCwarning, "No path returned"));
}

// Names reach the library as their bytes on disk, UTF-8 or not, and a
// new file's name as the bytes of the folder it goes into.
TEST(ChosenPath, NamesRoundTripThroughTheToolkitsDecoding)
{
    bvtest::TempDir dir;
    // In UTF-8 the byte e9 must be followed by continuation bytes; here a plain j follows, so the
    // folder name is not valid UTF-8. The j also ends the hex escape, as the space does in the
    // file name below.
    const std::string folder = dir.path() + "/d\xe9j\xe0";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The first and third names are created below. The second and fourth stay absent, as a new
    // file's name is at a save; the second lies in the folder whose own name is not UTF-8.
    const std::string names[] = {folder + "/caf\xe9 \xff.txt", folder + "/new.txt",
                                 dir.path() + "/caf\xc3\xa9.txt", dir.path() + "/plain.txt"};
    std::ofstream(names[0]) << "x";
    std::ofstream(names[2]) << "x";
    for (const std::string& bytes : names) {
        // Decodes the bytes the way the toolkit would show them. An empty result would mean the
        // conversion failed, and the round trip would then test nothing.
        const wxString shown(bytes.c_str(), *wxConvFileName);
        ASSERT_FALSE(shown.empty());
        std::string back;
        ASSERT_TRUE(ChosenPathBytes(shown, &back));
        EXPECT_EQ(back, bytes);
    }
}

// Once the toolkit runs, it decodes bytes that are not UTF-8 to
// private-use characters; a chosen name still reaches the library as the
// bytes on disk.
TEST(ChosenPath, PrivateUseDecodingGivesTheBytesBack)
{
    wxMBConvUTF8 pua(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
    wxMBConv* const saved = wxConvFileName;
    wxConvFileName = &pua;
    bvtest::TempDir dir;
    const std::string folder = dir.path() + "/d\xe9j\xe0";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string names[] = {folder + "/caf\xe9 \xff.txt", folder + "/new.txt"};
    std::ofstream(names[0]) << "x";
    for (const std::string& bytes : names) {
        const wxString shown(bytes.c_str(), pua);
        ASSERT_FALSE(shown.empty());
        std::string back;
        EXPECT_TRUE(ChosenPathBytes(shown, &back));
        EXPECT_EQ(back, bytes);
    }
    // The global pointer outlives pua, which is a local of this test, so the former converter has
    // to be back before pua goes.
    wxConvFileName = saved;
}

TEST(ChosenPath, EmptyIsRefused)
{
    bvtest::MessageCapture messages;
    // The output starts with a value, so the check below can tell an untouched string from a
    // cleared one.
    std::string back = "x";
    EXPECT_FALSE(ChosenPathBytes(wxString(), &back));
    EXPECT_EQ(back, "x");
    EXPECT_EQ(messages.Count(DMCinput), 1);
}

} // namespace
