// The open and save choosers as a person answers them: titles, filters
// and default names of every file kind, the modal answer, the messages of
// a cancel and of an empty path, and the writer run once on a confirmed
// save, never on Cancel.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <string>

#include <gtest/gtest.h>

#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/testing.h>

#include "bv_events.h"
#include "filedialogs.h"
#include "imgreader.h"
#include "pathbytes.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

struct Seen {
    wxString title, wildcard, name, folder;
    long style = 0;
};
Seen gSeen;

// Answers the chooser like wxExpectModal and keeps what it showed.
class ExpectChooser : public wxExpectModal<wxFileDialog> {
public:
    explicit ExpectChooser(const wxString& path, int id = wxID_OK)
        : wxExpectModal<wxFileDialog>(path, id)
    {
    }

protected:
    int OnInvoked(wxFileDialog* dlg) const override
    {
        gSeen = {dlg->GetMessage(), dlg->GetWildcard(), dlg->GetFilename(), dlg->GetDirectory(),
                 dlg->GetWindowStyle()};
        const int answer = wxExpectModal<wxFileDialog>::OnInvoked(dlg);
        // The toolkit's chooser takes a path it is given only once it has
        // read the folder.
        for (int i = 0; i < 100 && !m_path.empty() && dlg->GetPath() != m_path; ++i) {
            wxYield();
            wxMilliSleep(10);
        }
        return answer;
    }
};

struct Written {
    int runs = 0;
    wxString path;
};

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
        gSeen = Seen();
        gConfirmResponse = 0;
    }
};

TEST(FileKinds, FiltersAndDefaultNames)
{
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
    EXPECT_STREQ(IWInterfaceTIFF.suffix, "tif");
    EXPECT_STREQ(IWInterfaceRad.suffix, "hdr");
    EXPECT_STREQ(IWInterfaceEXR.suffix, "exr");
    EXPECT_STREQ(IWInterfaceJPEG.suffix, "jpg");
}

TEST_F(ChooserTest, ConfirmedSaveRunsTheWriterOnce)
{
    Written written;
    int result = 0;
    wxTEST_DIALOG(result = saveDialog(Writer, &written, "Web Page", FT_HTML),
                  ExpectChooser("/tmp/album.html"));
    EXPECT_EQ(result, 7);
    EXPECT_EQ(written.runs, 1);
    EXPECT_EQ(written.path, "/tmp/album.html");
    EXPECT_EQ(gConfirmResponse, 5100);
    EXPECT_EQ(gSeen.title, "Save Web Page as");
    EXPECT_EQ(gSeen.wildcard, "HTML files (*.html)|*.html");
    EXPECT_EQ(gSeen.name, "Untitled.html");
    EXPECT_EQ(gSeen.folder, "");
    EXPECT_TRUE(gSeen.style & wxFD_SAVE);
    EXPECT_TRUE(gSeen.style & wxFD_OVERWRITE_PROMPT);
}

TEST_F(ChooserTest, CancelledSaveNeverWrites)
{
    Written written;
    bvtest::MessageCapture messages;
    int result = -5;
    wxTEST_DIALOG(result = saveDialog(Writer, &written, nullptr, FT_TEXT),
                  ExpectChooser("/tmp/x.txt", wxID_CANCEL));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(written.runs, 0);
    EXPECT_EQ(gConfirmResponse, 5101);
    EXPECT_EQ(gSeen.title, "Save File as");
    EXPECT_TRUE(messages.Has(DMCtrace, "Save File cancelled"));
}

TEST_F(ChooserTest, EmptyPathIsAWarningAndNoWrite)
{
    Written written;
    bvtest::MessageCapture messages;
    int result = -5;
    wxTEST_DIALOG(result = saveDialog(Writer, &written, "Tab-separated Fields", FT_TEXT),
                  ExpectChooser(""));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(written.runs, 0);
    EXPECT_TRUE(messages.Has(DMCwarning, "No path returned"));
}

TEST_F(ChooserTest, OpenChoosesAnExistingFileAndKeepsTheWorkingFolder)
{
    bvtest::TempDir dir;
    const std::string file = dir.path() + "/records.txt";
    std::ofstream(file) << "File\n";
    const wxString cwd = wxGetCwd();
    wxString path = "before";
    bool chosen = false;
    wxTEST_DIALOG(chosen = openDialog(path, "Text File or Catalog", FT_RECORDS),
                  ExpectChooser(file));
    EXPECT_TRUE(chosen);
    EXPECT_EQ(path, file);
    EXPECT_EQ(gConfirmResponse, 5100);
    EXPECT_EQ(gSeen.title, "Open Text File or Catalog");
    EXPECT_EQ(gSeen.wildcard, "Records (*.txt;*.qvc)|*.txt;*.qvc");
    EXPECT_EQ(gSeen.name, "");
    EXPECT_TRUE(gSeen.style & wxFD_OPEN);
    EXPECT_TRUE(gSeen.style & wxFD_FILE_MUST_EXIST);
    EXPECT_FALSE(gSeen.style & wxFD_CHANGE_DIR);
    EXPECT_EQ(wxGetCwd(), cwd);
}

TEST_F(ChooserTest, CancelledOpenLeavesThePath)
{
    bvtest::MessageCapture messages;
    wxString path = "before";
    bool chosen = true;
    wxTEST_DIALOG(chosen = openDialog(path, nullptr, FT_CATALOG),
                  ExpectChooser("/tmp/x.qvc", wxID_CANCEL));
    EXPECT_FALSE(chosen);
    EXPECT_EQ(path, "before");
    EXPECT_EQ(gSeen.title, "Open File");
    EXPECT_TRUE(messages.Has(DMCtrace, "Choose File cancelled"));
}

TEST_F(ChooserTest, EmptyOpenPathIsAWarning)
{
    bvtest::MessageCapture messages;
    wxString path = "before";
    bool chosen = true;
    wxTEST_DIALOG(chosen = openDialog(path, nullptr, FT_TEXT), ExpectChooser(""));
    EXPECT_FALSE(chosen);
    EXPECT_EQ(path, "before");
    EXPECT_TRUE(messages.Has(DMCwarning, "No path returned"));
}

// Names reach the library as their bytes on disk, UTF-8 or not, and a
// new file's name as the bytes of the folder it goes into.
TEST(ChosenPath, NamesRoundTripThroughTheToolkitsDecoding)
{
    bvtest::TempDir dir;
    const std::string folder = dir.path() + "/d\xe9j\xe0";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string names[] = {folder + "/caf\xe9 \xff.txt", folder + "/new.txt",
                                 dir.path() + "/caf\xc3\xa9.txt", dir.path() + "/plain.txt"};
    std::ofstream(names[0]) << "x";
    std::ofstream(names[2]) << "x";
    for (const std::string& bytes : names) {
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
    wxConvFileName = saved;
}

TEST(ChosenPath, EmptyIsRefused)
{
    bvtest::MessageCapture messages;
    std::string back = "x";
    EXPECT_FALSE(ChosenPathBytes(wxString(), &back));
    EXPECT_EQ(back, "x");
    EXPECT_EQ(messages.Count(DMCinput), 1);
}

} // namespace
