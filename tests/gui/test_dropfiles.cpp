// Dropped files without the toolkit's drag and drop: text/uri-list bytes
// as file managers send them, the kinds of dropped paths (hostile ones
// included), and what a drop does to the display.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bv_select.h"
#include "dropfiles.h"
#include "imgreader.h"
#include "main.h"
#include "quorvex.h"
#include "support/framefixture.h"
#include "support/guidoubles.h"
#include "support/msgcapture.h"

namespace {

using Paths = std::vector<std::string>;

// The length is passed along with the bytes, so a zero byte inside the list reaches the parser and
// does not cut the input short.
Paths Parse(const std::string& bytes)
{
    return UriListPaths(bytes.data(), bytes.size());
}

struct UriCase {
    const char* what;
    std::string bytes;
    Paths paths;
};

TEST(UriList, PathsKeepTheirBytes)
{
    // A refused entry costs only its own line, as "/ok" after the escaped zero shows, but a raw
    // zero byte ends the whole list. That case needs an explicit length, since building a string
    // from a plain literal would stop at the zero.
    const UriCase cases[] = {
        {"CRLF lines as file managers send them", "file:///a/one.jpg\r\nfile:///b/two.jpg\r\n",
         {"/a/one.jpg", "/b/two.jpg"}},
        {"LF lines, no final newline", "file:///a\nfile:///b", {"/a", "/b"}},
        {"localhost form", "file://localhost/home/x.tif\r\n", {"/home/x.tif"}},
        {"scheme in capitals", "FILE:///X.JPG\r\n", {"/X.JPG"}},
        {"escaped blank and non-ASCII byte kept raw",
         "file:///p/sea%20side%E9.jpg\r\n", {"/p/sea side\xe9.jpg"}},
        {"escaped UTF-8 stays two bytes", "file:///%C3%A9\r\n", {"/\xc3\xa9"}},
        {"quotes and a newline in a name", "file:///q/%22it's%22%0Aline\r\n",
         {"/q/\"it's\"\nline"}},
        {"comments and blank lines skipped", "# from a file manager\r\n\r\nfile:///c\r\n",
         {"/c"}},
        {"other host, other scheme, relative", "file://server/share/x\r\nhttp://a/b\r\nx.jpg\r\n",
         {}},
        {"zero byte escaped is refused", "file:///a%00b\r\nfile:///ok\r\n", {"/ok"}},
        {"malformed escapes are refused", "file:///a%2\r\nfile:///b%zz\r\nfile:///c%\r\n", {}},
        {"nothing after the scheme", "file://\r\nfile://localhost\r\n", {}},
        {"a zero byte ends the list", std::string("file:///a\r\n\0file:///b\r\n", 24), {"/a"}},
        {"empty", "", {}},
    };
    for (const UriCase& c : cases) {
        // All cases share one EXPECT line, so the trace is what names the failing one.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Parse(c.bytes), c.paths);
    }
    // A null pointer must give an empty list even when the length claims 10 bytes.
    EXPECT_TRUE(UriListPaths(nullptr, 10).empty());
}

// A 2 by 1 pixel 24-bit BMP.
std::string TinyBmp()
{
    std::string b = "BM";
    // BMP numbers are stored lowest byte first, so 62 becomes 3e 00 00 00.
    auto put32 = [&b](unsigned v) {
        for (int i = 0; i < 4; i++)
            b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto put16 = [&b](unsigned v) {
        b.push_back(static_cast<char>(v & 0xff));
        b.push_back(static_cast<char>(v >> 8));
    };
    // The file size is 14 bytes of file header, 40 of info header and 8 of pixels. The pixels
    // therefore start at 54, the value written two lines below.
    put32(62);
    put32(0);
    put32(54);
    put32(40);
    put32(2);
    put32(1);
    put16(1);
    put16(24);
    // These 24 bytes are the remaining info header fields, where zero means no compression and
    // defaults for the rest. They bring the header to its full 54 bytes.
    for (int i = 0; i < 6; i++)
        put32(0);
    // Two pixels take 6 bytes, and BMP rows are padded to a multiple of 4, hence 8. The explicit
    // length keeps the two zero bytes in the string.
    b += std::string("\x10\x20\x30\xf0\xe0\xd0\0\0", 8);
    return b;
}

class DroppedPaths : public testing::Test {
protected:
    std::string File(const std::string& name) const { return dir.File(name); }
    // Returning the path lets the table of cases create its files while it is being built.
    std::string Made(const std::string& name, const std::string& bytes = "x")
    {
        EXPECT_TRUE(bvtest::WriteFile(File(name), bytes));
        return File(name);
    }
    bvtest::TempDir dir;
};

// A folder path of more than n bytes, made of real folders.
std::string DeepFolder(const std::string& root, size_t n)
{
    std::string path = root;
    // Each round adds 201 bytes, so the result is 1 to 201 bytes longer than n when the root is
    // shorter. The result of mkdir is not checked, because a second call with the same root walks
    // through folders that the first one made.
    while (path.size() <= n) {
        path += "/" + std::string(200, 'd');
        mkdir(path.c_str(), 0700);
    }
    return path;
}

TEST_F(DroppedPaths, KindsOfPathsHostileOnesSkipped)
{
    const std::string fifo = File("pipe.jpg");
    // Opening a pipe that has no writer blocks, so code that opened the path to look at it would
    // hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string sock = File("sock.jpg");
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    // A socket address holds only a short path, and a long temporary folder may not fit. Then bind
    // is not tried and the socket case below is left out.
    const bool bound = sock.size() < sizeof addr.sun_path &&
                       bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const std::string dangling = File("dangling.jpg");
    ASSERT_EQ(symlink(File("none.jpg").c_str(), dangling.c_str()), 0);
    const std::string loop = File("loop.jpg");
    // The link points to itself, so resolving it fails and never reaches a file.
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    const std::string photo = Made("photo.jpg");
    const std::string linked = File("linked.jpg");
    ASSERT_EQ(symlink(photo.c_str(), linked.c_str()), 0);
    // A folder with a catalog's extension must still count as a folder, because the extension
    // matters for files only.
    mkdir(File("album.qvc").c_str(), 0700);
    // Starting from the limit less 201, the last step lands at the limit or up to 200 bytes below
    // it. The next line leaves the case out if the root alone was already too long.
    const std::string exact = DeepFolder(dir.path(), DROP_FOLDER_MAX - 201);
    const std::string fits = exact.size() <= DROP_FOLDER_MAX ? exact : std::string();

    // Only the last extension counts, in any case of letters, so "a.qvc.jpg" is an image. A file
    // without a known extension is an image too: nothing here looks at the content, which is a
    // single "x".
    const struct {
        std::string path;
        DropPathKind kind;
    } cases[] = {
        {"", DROP_SKIPPED},
        {File("missing.jpg"), DROP_SKIPPED},
        {fifo, DROP_SKIPPED},
        {"/dev/null", DROP_SKIPPED},
        {dangling, DROP_SKIPPED},
        {loop, DROP_SKIPPED},
        {photo, DROP_IMAGE},
        {linked, DROP_IMAGE},
        {Made("notes"), DROP_IMAGE},
        {Made("a.qvc.jpg"), DROP_IMAGE},
        {Made("Trip.QVC"), DROP_CATALOG},
        {Made("trip.qvc"), DROP_CATALOG},
        {Made("List.Txt"), DROP_RECORDS},
        {dir.path(), DROP_FOLDER},
        {File("album.qvc"), DROP_FOLDER},
        {DeepFolder(dir.path(), DROP_FOLDER_MAX), DROP_FOLDER_TOO_LONG},
    };
    // Only the first 80 bytes of the path are printed, since the deep folders would flood the
    // output.
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyDroppedPath(c.path), c.kind) << c.path.substr(0, 80);
    if (bound) {
        EXPECT_EQ(ClassifyDroppedPath(sock), DROP_SKIPPED);
    }
    close(fd);
    if (!fits.empty()) {
        EXPECT_EQ(ClassifyDroppedPath(fits), DROP_FOLDER) << fits.size();
    }
    EXPECT_TRUE(DropTakesWhole(DROP_FOLDER_TOO_LONG));
    EXPECT_FALSE(DropTakesWhole(DROP_IMAGE));
    EXPECT_FALSE(DropTakesWhole(DROP_SKIPPED));
}

// ---------------------------------------------------------------- drops

class DropTest : public bvtest::FrameFixture {
protected:
    // The real ports, on the frame size these tests were laid out for.
    DropTest() : FrameFixture(wxSize(800, 560), false) {}
    void SetUp() override
    {
        FrameFixture::SetUp();
        PloadStandardReaders();
        // The recorder is a member of the fixture and dies with it, so the global pointer has to
        // be restored in TearDown.
        savedExchange = gExchange;
        gExchange = &exchange;
    }
    void TearDown() override
    {
        gExchange = savedExchange;
        FrameFixture::TearDown();
    }
    std::string Image(const std::string& name)
    {
        EXPECT_TRUE(bvtest::WriteFile(File(name), TinyBmp()));
        return File(name);
    }
    PContextState& State() { return *gMain->context(); }
    int Shown() { return State().Display().GetSize(); }
    std::string Source() { return State().GetSource(); }
    std::string FileOf(int i)
    {
        // A record without a file name gives an empty string, so a comparison fails plainly and no
        // null pointer is followed.
        const DBField* f = State().Display()[i].GetField(PDBFfile);
        return f ? f->GetString() : "";
    }

    bvtest::RecordingExchange exchange;
    ExchangeOps* savedExchange = nullptr;
};

TEST_F(DropTest, ImageFilesBecomeExternalRecords)
{
    bvtest::MessageCapture msgs;
    // An album is made current first, as otherwise the check that the drop cleared it would pass
    // without any work done.
    State().SetAlbumShown("Summer");
    const Paths paths = {Image("a.bmp"), Image("b.bmp"), Image("c.bmp")};
    EXPECT_TRUE(dropFiles(paths, false));
    EXPECT_EQ(Shown(), 3);
    EXPECT_EQ(Source(), "*EX");
    EXPECT_STREQ(State().GetAlbumShown(), "") << "no album is current";
    for (const bvtest::Message& m : msgs.All())
        EXPECT_EQ(m.cls, DMCtrace) << m.text;
}

TEST_F(DropTest, UnreadableAndHostilePathsAreSkippedWithoutAMessage)
{
    const std::string fifo = File("pipe.bmp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(bvtest::WriteFile(File("broken.bmp"), "BM not a picture"));
    bvtest::MessageCapture msgs;
    // The good picture comes last, so it is shown only if none of the bad paths ended the drop.
    // "/dev/zero" never runs out of bytes, so reading it to its end would not return.
    const Paths paths = {File("missing.bmp"), fifo, File("broken.bmp"), "/dev/zero",
                         Image("good.bmp")};
    EXPECT_TRUE(dropFiles(paths, false));
    EXPECT_EQ(Shown(), 1);
    EXPECT_EQ(FileOf(0), "good.bmp");
    // Trace lines of the thumbnails drawn do not count.
    for (const bvtest::Message& m : msgs.All())
        EXPECT_EQ(m.cls, DMCtrace) << m.text;
}

TEST_F(DropTest, AFolderIsShownWholeAndTheRestIgnored)
{
    mkdir(File("shore").c_str(), 0700);
    ASSERT_TRUE(bvtest::WriteFile(File("shore/s.bmp"), TinyBmp()));
    // The catalog path names a file that was not created. It does no harm, because the folder
    // takes the whole drop and the later paths are not reached.
    const Paths paths = {File("shore"), Image("after.bmp"), File("Trip.qvc")};
    EXPECT_TRUE(dropFiles(paths, false));
    EXPECT_STREQ(gRecentDirectory, File("shore").c_str());
    EXPECT_EQ(Source(), File("shore"));
    ASSERT_EQ(Shown(), 1);
    EXPECT_EQ(FileOf(0), "s.bmp");
    EXPECT_FALSE(gMain->catalog()->Ready());
}

TEST_F(DropTest, CatalogAndRecordFilesInAnyCase)
{
    // Opening and closing the catalog first leaves a file to drop, and Ready() afterwards can only
    // come from the drop.
    ASSERT_TRUE(openCatalog(File("Trip.QVC").c_str()));
    gMain->CloseCatalog();
    EXPECT_TRUE(dropFiles({File("Trip.QVC"), Image("ignored.bmp")}, false));
    EXPECT_TRUE(gMain->catalog()->Ready());
    EXPECT_EQ(frame->GetTitle(), "Brevantoria - Trip");
    gMain->CloseCatalog();

    ASSERT_TRUE(bvtest::WriteFile(File("Records.TXT"), "File\n"));
    EXPECT_TRUE(dropFiles({File("Records.TXT"), File("Trip.QVC")}, false));
    EXPECT_EQ(exchange.Last(), "importRecords(" + File("Records.TXT") + ")");
    EXPECT_FALSE(gMain->catalog()->Ready()) << "the import was taken whole";

    // A failed import lets the following paths be handled.
    exchange.result = false;
    // With the import reporting failure, the drop goes on to the image, which becomes the one
    // external record.
    EXPECT_TRUE(dropFiles({File("Records.TXT"), Image("next.bmp")}, false));
    EXPECT_EQ(Shown(), 1);
    EXPECT_EQ(Source(), "*EX");
}

// An import that shows what it read, as record import does.
class ShowingImport : public bvtest::RecordingExchange {
public:
    bool importRecords(const char* path) override
    {
        // The base call records the import so the test can count it. Its result is dropped,
        // because this import always succeeds.
        RecordingExchange::importRecords(path);
        // The new record and its source are set between the loading and loaded calls, and the last
        // one is given the number of records, 1.
        gSelectorController->LoadingRecords(nullptr);
        gSelectorController->State().Display().NewRecord();
        gSelectorController->State().SetSource("imported");
        gSelectorController->LoadedRecords(1);
        return true;
    }
};

TEST_F(DropTest, ImagesBeforeARecordFileNeverMarkItsRecordsExternal)
{
    ShowingImport import;
    gExchange = &import;
    ASSERT_TRUE(bvtest::WriteFile(File("list.txt"), "File\n"));
    // The two images are handled before the import replaces the display. If the drop marked the
    // records as external only at its end, it would overwrite the "imported" source.
    EXPECT_TRUE(dropFiles({Image("a.bmp"), Image("b.bmp"), File("list.txt"), Image("c.bmp")},
                          false));
    EXPECT_EQ(import.Count("importRecords"), 1);
    EXPECT_EQ(Source(), "imported") << "the imported records are not external";
    gExchange = &exchange;
}

TEST_F(DropTest, ImagesBeforeACatalogStayExternalAndTheCatalogOpens)
{
    ASSERT_TRUE(openCatalog(File("Home.qvc").c_str()));
    gMain->CloseCatalog();
    // Unlike an import or a folder, opening a catalog leaves the display alone, so the two earlier
    // images remain with their external source.
    EXPECT_TRUE(dropFiles({Image("a.bmp"), Image("b.bmp"), File("Home.qvc"), Image("c.bmp")},
                          false));
    EXPECT_TRUE(gMain->catalog()->Ready());
    EXPECT_EQ(Source(), "*EX");
    EXPECT_EQ(Shown(), 2) << "the paths after the catalog ignored";
}

TEST_F(DropTest, ImagesBeforeAFolderLeaveTheFolderShown)
{
    mkdir(File("shore").c_str(), 0700);
    // The folder is empty, so a count of 0 shows that the image dropped before it is gone from the
    // display.
    EXPECT_TRUE(dropFiles({Image("a.bmp"), File("shore")}, false));
    EXPECT_EQ(Source(), File("shore"));
    EXPECT_EQ(Shown(), 0);
}

TEST_F(DropTest, OverlongFolderIsRefusedWithAnInputMessage)
{
    mkdir(File("deep").c_str(), 0700);
    const std::string deep = DeepFolder(File("deep"), DROP_FOLDER_MAX);
    // A known value is put in first, so that even a shortened copy of the long path would be
    // noticed.
    std::strcpy(gRecentDirectory, "/photos");
    bvtest::MessageCapture msgs;
    EXPECT_TRUE(dropFiles({deep, Image("after.bmp")}, false));
    EXPECT_STREQ(gRecentDirectory, "/photos") << "never cut";
    EXPECT_EQ(msgs.Count(DMCinput), 1);
    EXPECT_EQ(Shown(), 0) << "the paths after it ignored";
}

TEST_F(DropTest, DuringTheGridsOwnDragNothingIsHandled)
{
    // The second argument says that the drag began in the grid itself. The drop is then turned
    // down with false, whereas an empty list from elsewhere gives true.
    EXPECT_FALSE(dropFiles({Image("a.bmp")}, true));
    EXPECT_EQ(Shown(), 0);
    EXPECT_TRUE(dropFiles({}, false)) << "an empty list is accepted";
}

TEST_F(DropTest, NamesWithOddBytesArriveWhole)
{
    const std::string name = "sea side \xe9 \"q\" it's\nnew.bmp";
    const std::string path = Image(name);
    std::string uri = "file://localhost";
    // The bytes must be unsigned: 0xe9 is then 233 and gives "%E9" from digits 14 and 9. As a
    // negative char it would index outside the digit table.
    for (unsigned char c : path) {
        static const char hex[] = "0123456789ABCDEF";
        if (isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_')
            uri.push_back(static_cast<char>(c));
        else
            uri += std::string("%") + hex[c >> 4] + hex[c & 15];
    }
    const std::string list = uri + "\r\n";
    EXPECT_TRUE(dropFiles(UriListPaths(list.data(), list.size()), false));
    ASSERT_EQ(Shown(), 1);
    EXPECT_EQ(FileOf(0), name);
}

} // namespace
