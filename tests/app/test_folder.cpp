// Folder loading and the folder tree: folders made by the tests (hostile
// names, FIFOs, looping and dangling links, a link to /dev/zero, paths
// past the record limit), loaded through a recording controller and an
// in-memory directory control; and the real directory control under Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <ImfRgbaFile.h>
#include <tiffio.h>

#include <wx/frame.h> // before dirctrl.h, which needs wx's set-up
#include <wx/dirctrl.h>
#include <wx/treectrl.h>

#include "bv_select.h"
#include "formats/jpeg_testutil.h"
#include "formats/tiff_builder.h"
#include "imgreader.h"
#include "pcontextstate.h"
#include "quorvex.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

using bvtest::MessageCapture;
using bvtest::TempDir;

std::string Sample(const std::string& name)
{
    return bvtest::ReadFile(std::string(BV_SOURCE_DIR) + "/tests/data/wild/" + name);
}

void Put(const std::string& path, const std::string& bytes)
{
    ASSERT_TRUE(bvtest::WriteFile(path, bytes)) << path;
}

class RecordingController : public SelectorController {
public:
    void LoadingRecords(const DBFieldInfo* table) override
    {
        calls.push_back(table ? "LoadingRecords(table)" : "LoadingRecords(null)");
        state.ClearRecords(&PDBFInfo, false);
    }
    void LoadedRecords(int total) override
    {
        calls.push_back("LoadedRecords(" + std::to_string(total) + ")");
    }
    PContextState& State() override { return state; }

    PContextState state;
    std::vector<std::string> calls;
};

// A directory control of folders added by path; items hold their bytes.
class MemoryDir : public DirControlOps {
public:
    MemoryDir() { tree.AddRoot("Sections"); }
    wxTreeItemId Add(const wxTreeItemId& parent, const std::string& path)
    {
        wxTreeItemId item = tree.AppendItem(parent.IsOk() ? parent : tree.GetRootItem(),
                                            SelDisplayText(path.c_str()), nullptr);
        paths[item.GetID()] = path;
        return item;
    }
    TreeControlOps* Tree() override { return &tree; }
    const TreeControlOps* Tree() const override { return &tree; }
    std::string GetPath() const override
    {
        wxTreeItemId at = tree.GetSelection();
        return at.IsOk() ? ItemPath(at) : std::string();
    }
    bool SetPath(const std::string& path) override
    {
        setPaths.push_back(path);
        for (const auto& p : paths)
            if (p.second == path) {
                tree.UnselectAll();
                tree.SelectItem(wxTreeItemId(p.first), true);
                return true;
            }
        return false;
    }
    std::string ItemPath(const wxTreeItemId& item) const override
    {
        auto it = paths.find(item.GetID());
        return it == paths.end() ? std::string() : it->second;
    }

    MemoryTree tree;
    std::map<void*, std::string> paths;
    std::vector<std::string> setPaths;
};

class FolderLoad : public testing::Test {
protected:
    static void SetUpTestSuite() { PloadStandardReaders(); }
    void SetUp() override
    {
        setlocale(LC_ALL, "C.UTF-8");
        saved = gSelectorController;
        gSelectorController = &controller;
        model.set_control(&dir);
        ASSERT_FALSE(folder.path().empty());
    }
    void TearDown() override
    {
        gSelectorController = saved;
        folderOpenDir = opendir;
    }
    // Three images, a text file and a subfolder holding an image.
    void ThreeImages()
    {
        Put(folder.File("a.bmp"), Sample("bitfields16.bmp"));
        Put(folder.File("b.hdr"), Sample("black.hdr"));
        Put(folder.File("c.tif"), Sample("black16.tif"));
        Put(folder.File("notes.txt"), "three images and me\n");
        ASSERT_EQ(mkdir(folder.File("sub").c_str(), 0755), 0);
        Put(folder.File("sub/d.bmp"), Sample("rgb565.bmp"));
    }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> out;
        const DBRecordList& list = controller.state.Display();
        for (int i = 0; i < list.GetSize(); i++)
            out.push_back(list[i][PDBFfile].GetString(0));
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDir folder;
    RecordingController controller;
    SelectorController* saved = nullptr;
    MemoryDir dir;
    FolderTree model;
    MessageCapture messages;
};

TEST_F(FolderLoad, ThreeImagesOfFourFilesWithSourceMessageAndBoldItem)
{
    ThreeImages();
    const wxTreeItemId item = dir.Add(wxTreeItemId(), folder.path());
    controller.state.SetAlbumShown("Holiday");
    EXPECT_EQ(model.load_folder(folder.path()), 3);
    EXPECT_EQ(Files(), (std::vector<std::string>{"a.bmp", "b.hdr", "c.tif"}));
    EXPECT_EQ(controller.calls,
              (std::vector<std::string>{"LoadingRecords(null)", "LoadedRecords(3)"}));
    EXPECT_EQ(std::string(controller.state.GetSource()), folder.path());
    EXPECT_STREQ(controller.state.GetAlbumShown(), "");
    EXPECT_TRUE(messages.Has(DMCinfo, "Loaded folder '" + folder.path() + "' (3 images)"))
        << messages.Dump();
    EXPECT_EQ(messages.Size(), 1u) << messages.Dump();
    EXPECT_TRUE(dir.tree.IsBold(item));
    EXPECT_EQ(dir.setPaths, std::vector<std::string>{folder.path()});
    const DBRecord& rec = controller.state.Display()[0];
    EXPECT_EQ(std::string(rec[PDBFlocation].GetString(0)), folder.path());
}

TEST_F(FolderLoad, EmptyPathLoadsControlsFolderAndNoImagesReportNothing)
{
    ThreeImages();
    const wxTreeItemId item = dir.Add(wxTreeItemId(), folder.path());
    const wxTreeItemId sub = dir.Add(item, folder.File("sub"));
    dir.tree.SelectItem(sub, true);
    EXPECT_EQ(model.load_folder(""), 1);
    EXPECT_EQ(Files(), std::vector<std::string>{"d.bmp"});
    EXPECT_TRUE(dir.setPaths.empty());

    TempDir empty;
    const wxTreeItemId none = dir.Add(wxTreeItemId(), empty.path());
    dir.tree.UnselectAll();
    dir.tree.SelectItem(none, true);
    messages.Clear();
    EXPECT_EQ(model.load_folder(empty.path()), 0);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(messages.Size(), 0u) << messages.Dump();
    EXPECT_FALSE(dir.tree.IsBold(none));
}

TEST_F(FolderLoad, HiddenAndUpperCaseLoadDamagedAndUnclaimedDoNot)
{
    Put(folder.File(".hidden.bmp"), Sample("rgb555.bmp"));
    Put(folder.File("SHOT.JPG"), Sample("cut.jpg"));
    Put(folder.File("broken.tif"), "II*\0 this is no TIFF at all");
    Put(folder.File("photo.xyz"), Sample("cut.jpg")); // no reader claims it
    EXPECT_EQ(model.load_folder(folder.path()), 2);
    EXPECT_EQ(Files(), (std::vector<std::string>{".hidden.bmp", "SHOT.JPG"}));
    EXPECT_TRUE(messages.Has(DMCinfo, "Skipped 1 unreadable image files")) << messages.Dump();
}

// A folder whose every image file is refused: the status line says they
// were left out and where their reasons are, not another folder's words.
TEST_F(FolderLoad, AFolderOfRefusedFilesSaysSoAndWhereTheReasonsAre)
{
    Put(folder.File("broken.tif"), "II*\0 this is no TIFF at all");
    Put(folder.File("notes.jpg"), "a text file named as a picture\n");
    EXPECT_EQ(model.load_folder(folder.path()), 0);
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(messages.Has(DMCwarning, "All 2 image files left out (reasons in Window > "
                                         "Log): '" + folder.path() + "'"))
        << messages.Dump();
}

TEST_F(FolderLoad, HostileEntriesSkippedRealBytesLoaded)
{
    const std::string longName = std::string(251, 'n') + ".bmp"; // 255 bytes
    const std::vector<std::string> names = {"\xff\xfe.bmp", "two\nlines.bmp", longName,
                                            "100% %s.bmp"};
    for (const std::string& n : names)
        Put(folder.File(n), Sample("bitfields32.bmp"));
    ASSERT_EQ(mkfifo(folder.File("pipe.jpg").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", folder.File("zero.tif").c_str()), 0);
    ASSERT_EQ(symlink(folder.File("nowhere.bmp").c_str(), folder.File("gone.bmp").c_str()), 0);
    ASSERT_EQ(symlink(folder.File("loop2.jpg").c_str(), folder.File("loop1.jpg").c_str()), 0);
    ASSERT_EQ(symlink(folder.File("loop1.jpg").c_str(), folder.File("loop2.jpg").c_str()), 0);
    ASSERT_EQ(symlink(folder.File(longName).c_str(), folder.File("link.bmp").c_str()), 0);
    Put(folder.File("broken.tif"), "II*\0 this is no TIFF at all");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(model.load_folder(folder.path()), 5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    std::vector<std::string> want = names;
    want.push_back("link.bmp"); // a link to a regular file is followed
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Files(), want);
    // pipe, /dev/zero, dangling, two loops, the damaged TIFF
    EXPECT_TRUE(messages.Has(DMCinfo, "Skipped 6 unreadable image files")) << messages.Dump();
}

TEST_F(FolderLoad, PathsPastTheRecordLimitRefusedNeverCut)
{
    // A folder just under the limit whose files' paths pass it.
    std::string deep = folder.path();
    while (deep.size() < SEL_PATHMAX - 40) {
        deep += "/" + std::string(std::min<size_t>(200, SEL_PATHMAX - 40 - deep.size()), 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep.size();
    }
    Put(deep + "/short.bmp", Sample("bitfields16.bmp"));
    Put(deep + "/" + std::string(60, 'l') + ".bmp", Sample("bitfields16.bmp"));
    EXPECT_EQ(model.load_folder(deep), 1);
    EXPECT_EQ(Files(), std::vector<std::string>{"short.bmp"});
    EXPECT_TRUE(messages.Has(DMCinfo, "Skipped 1 unreadable image files")) << messages.Dump();

    // A folder past the limit: refused before the display changes.
    std::string deeper = deep + "/" + std::string(60, 'x');
    ASSERT_EQ(mkdir(deeper.c_str(), 0755), 0);
    Put(deeper + "/a.bmp", Sample("bitfields16.bmp"));
    controller.calls.clear();
    messages.Clear();
    EXPECT_EQ(model.load_folder(deeper), -1);
    EXPECT_TRUE(controller.calls.empty());
    EXPECT_EQ(Files(), std::vector<std::string>{"short.bmp"});
    EXPECT_EQ(messages.Count(DMCsystem), 1) << messages.Dump();
    EXPECT_FALSE(FolderHasImgs(deeper));
}

// ---- Kinds of picture the readers refuse -------------------------------------

// An 8 x 8 TIFF of one kind, written by libtiff: strips, or 16 x 16 tiles;
// extra: the kind of the first extra sample, or -1 for no such tag.
struct TiffKind {
    std::string name;
    uint16_t photometric, bits, samples, format, compression;
    bool tiles;
    int extra;
    std::string reason;
};

void WriteTiff(const std::string& path, const TiffKind& k)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr) << path;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.samples);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, k.format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (k.extra >= 0) {
        const uint16_t extra = (uint16_t)k.extra;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (k.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> map(size_t(1) << k.bits, 0);
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    if (k.tiles) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        std::vector<uint8_t> tile(TIFFTileSize(t), 0x55);
        EXPECT_GT(TIFFWriteEncodedTile(t, 0, tile.data(), (tmsize_t)tile.size()), 0) << k.name;
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
        std::vector<uint8_t> strip(TIFFStripSize(t), 0x55);
        EXPECT_GT(TIFFWriteEncodedStrip(t, 0, strip.data(), (tmsize_t)strip.size()), 0) << k.name;
    }
    TIFFClose(t);
}

const uint16_t kUint = SAMPLEFORMAT_UINT, kNone = COMPRESSION_NONE;

// The kinds of TIFF the README names as not read, each with the reason
// its reader gives.
std::vector<TiffKind> RefusedTiffs()
{
    std::vector<TiffKind> kinds = {
        {"fax.tif", PHOTOMETRIC_MINISWHITE, 1, 1, kUint, COMPRESSION_CCITTFAX3, false, -1,
         "Unsupported feature: min-is-white grey (photometric interpretation 0)"},
        {"white8.tif", PHOTOMETRIC_MINISWHITE, 8, 1, kUint, kNone, false, -1,
         "Unsupported feature: min-is-white grey (photometric interpretation 0)"},
        {"palette.tif", PHOTOMETRIC_PALETTE, 8, 1, kUint, kNone, false, -1,
         "Unsupported feature: palette (indexed) colour (photometric interpretation 3)"},
        {"cmyk.tif", PHOTOMETRIC_SEPARATED, 8, 4, kUint, kNone, false, -1,
         "Unsupported feature: CMYK (separated) colour (photometric interpretation 5)"},
        {"lab.tif", PHOTOMETRIC_CIELAB, 8, 3, kUint, kNone, false, -1,
         "Unsupported feature: CIE Lab colour (photometric interpretation 8)"},
        {"ycbcr.tif", PHOTOMETRIC_YCBCR, 8, 3, kUint, kNone, false, -1,
         "Unsupported feature: YCbCr colour without JPEG compression"},
        {"ycbcr-lzw.tif", PHOTOMETRIC_YCBCR, 8, 3, kUint, COMPRESSION_LZW, false, -1,
         "Unsupported feature: YCbCr colour without JPEG compression"},
        {"signed.tif", PHOTOMETRIC_MINISBLACK, 16, 1, SAMPLEFORMAT_INT, kNone, false, -1,
         "Unsupported feature: signed integer samples (sample format 2)"},
        {"half.tif", PHOTOMETRIC_MINISBLACK, 16, 1, SAMPLEFORMAT_IEEEFP, kNone, false, -1,
         "Unsupported feature: unsupported float size (16 bits)"},
        {"halfrgb.tif", PHOTOMETRIC_RGB, 16, 3, SAMPLEFORMAT_IEEEFP, kNone, false, -1,
         "Unsupported feature: unsupported float size (16 bits)"},
        {"double.tif", PHOTOMETRIC_RGB, 64, 3, SAMPLEFORMAT_IEEEFP, kNone, false, -1,
         "Unsupported feature: unsupported float size (64 bits)"},
        {"bigtiles.tif", PHOTOMETRIC_RGB, 8, 3, kUint, kNone, true, -1,
         "Unsupported feature: tiles wider than image"},
        {"rgba.tif", PHOTOMETRIC_RGB, 8, 4, kUint, kNone, false, EXTRASAMPLE_UNASSALPHA,
         "Unsupported feature: RGB with an alpha channel stored with contiguous samples"},
        {"rgbx.tif", PHOTOMETRIC_RGB, 8, 4, kUint, kNone, false, EXTRASAMPLE_UNSPECIFIED,
         "Unsupported feature: RGB with an extra sample that is not alpha (4 samples/pixel)"},
        {"greya.tif", PHOTOMETRIC_MINISBLACK, 8, 2, kUint, kNone, false, EXTRASAMPLE_ASSOCALPHA,
         "Unsupported feature: grey with an alpha or extra sample stored with contiguous "
         "samples"},
        {"greyx.tif", PHOTOMETRIC_MINISBLACK, 8, 2, kUint, kNone, false, EXTRASAMPLE_UNSPECIFIED,
         "Unsupported feature: grey with an alpha or extra sample stored with contiguous "
         "samples"},
    };
    // unsigned samples of every size but 8 and 16 bits
    for (uint16_t bits : {1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 24, 32, 64})
        kinds.push_back({"bits" + std::to_string(bits) + ".tif", PHOTOMETRIC_MINISBLACK, bits, 1,
                         kUint, kNone, false, -1,
                         "Unsupported feature: unsupported bits/sample (" +
                             std::to_string(bits) + ")"});
    return kinds;
}

// A JPEG whose four components are stored as CMYK or as YCCK.
void SetYcck(j_compress_ptr ci)
{
    jpeg_set_colorspace(ci, JCS_YCCK);
}

std::string FourComponentJpeg(bool ycck)
{
    return jt::make_jpeg(std::vector<unsigned char>(8 * 8 * 4, 90), 8, 8, 4, 90, JCS_CMYK, {},
                         ycck ? SetYcck : nullptr);
}

// A TIFF of the old JPEG compression (6): YCbCr pixels as one JPEG stream
// that the directory points at.
std::string OldJpegTiff()
{
    const std::string jpeg = jt::make_jpeg(std::vector<unsigned char>(8 * 8 * 3, 120), 8, 8, 3);
    const std::vector<uint8_t> stream(jpeg.begin(), jpeg.end());
    TiffBuilder b;
    const int d = b.AddIfd();
    b.Longs(d, TIFFTAG_IMAGEWIDTH, {8});
    b.Longs(d, TIFFTAG_IMAGELENGTH, {8});
    b.Shorts(d, TIFFTAG_BITSPERSAMPLE, {8, 8, 8});
    b.Shorts(d, TIFFTAG_COMPRESSION, {COMPRESSION_OJPEG});
    b.Shorts(d, TIFFTAG_PHOTOMETRIC, {PHOTOMETRIC_YCBCR});
    b.BlobOffset(d, TIFFTAG_STRIPOFFSETS, stream);
    b.Shorts(d, TIFFTAG_SAMPLESPERPIXEL, {3});
    b.Longs(d, TIFFTAG_ROWSPERSTRIP, {8});
    b.Longs(d, TIFFTAG_STRIPBYTECOUNTS, {(uint32_t)stream.size()});
    b.BlobOffset(d, TIFFTAG_JPEGIFOFFSET, stream);
    b.Longs(d, TIFFTAG_JPEGIFBYTECOUNT, {(uint32_t)stream.size()});
    const std::vector<uint8_t> bytes = b.Build();
    return std::string(bytes.begin(), bytes.end());
}

// A BMP of the given header size, depth and compression, 6 x height;
// pixels follow the 54-byte header (and a grey palette for 8 bits).
std::string Bitmap(uint32_t infoSize, uint16_t bits, uint32_t compression, int32_t height,
                   const std::string& pixels)
{
    std::string b = "BM";
    auto put = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            b += (char)(v >> (8 * i));
    };
    const uint32_t colours = bits == 8 ? 256 : 0;
    const uint32_t data = 14 + infoSize + 4 * colours;
    put(data + (uint32_t)pixels.size(), 4);
    put(0, 4);
    put(data, 4);
    put(infoSize, 4);
    put(6, 4);
    put((uint32_t)height, 4);
    put(1, 2);
    put(bits, 2);
    put(compression, 4);
    put((uint32_t)pixels.size(), 4);
    put(2835, 4);
    put(2835, 4);
    put(colours, 4);
    put(0, 4);
    b.resize(14 + infoSize, '\0');
    for (uint32_t i = 0; i < colours; i++)
        put(i * 0x010101u, 4);
    return b + pixels;
}

// The kinds of BMP the README names as not read, with their reasons.
std::map<std::string, std::pair<std::string, std::string>> RefusedBitmaps()
{
    const std::string rows(2 * 20, '\x40');
    const std::string rle(1, '\x06');
    return {
        {"two.bmp",
         {Bitmap(40, 2, 0, 2, rows),
          "Unsupported feature: BMP of a depth other than 1, 4, 8, 16, 24 or 32 bits (such "
          "as 2-bit)"}},
        {"os2v2.bmp", {Bitmap(16, 24, 0, 2, rows), "Format error: OS/2 2.x bitmap (OS/2 BMP header)"}},
        {"alpha.bmp",
         {Bitmap(56, 32, 6, 2, std::string(48, '\x40')),
          "Unsupported feature: BMP with alpha bit fields"}},
        {"jpeg.bmp", {Bitmap(40, 0, 4, 2, rows), "Unsupported feature: BMP holding a JPEG picture"}},
        {"png.bmp", {Bitmap(40, 0, 5, 2, rows), "Unsupported feature: BMP holding a PNG picture"}},
        {"delta.bmp",
         {Bitmap(40, 8, 1, 2, std::string("\x06\x01\0\0\0\x02\x01\0\x04\x01\0\x01", 12)),
          "Unsupported feature: run-length BMP with delta (skip) escapes"}},
        {"early.bmp",
         {Bitmap(40, 8, 1, 3, std::string("\x06\x01\0\0\0\x01", 6)),
          "Unsupported feature: run-length BMP ending the picture before its last row"}},
        {"tall.bmp",
         {Bitmap(40, 24, 0, INT32_MAX, std::string(74, '\x40')),
          "Format error: BMP height beyond the data the file holds"}},
    };
}

// An OS/2 bitmap: the 12-byte core header, 24-bit pixels.
std::string Os2Bitmap()
{
    std::string b = "BM";
    auto put = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            b += (char)(v >> (8 * i));
    };
    const uint32_t data = 14 + 12, size = data + 8 * 8 * 3;
    put(size, 4);
    put(0, 4);
    put(data, 4);
    put(12, 4); // the core header
    put(8, 2);
    put(8, 2);
    put(1, 2);
    put(24, 2);
    b.append(8 * 8 * 3, '\x40');
    return b;
}

// An OpenEXR file of luminance and two chroma channels.
void WriteLumaChroma(const std::string& path)
{
    Imf::Header hdr(8, 8);
    std::vector<Imf::Rgba> px(64, Imf::Rgba(0.5f, 0.25f, 0.125f, 1.f));
    Imf::RgbaOutputFile out(path.c_str(), hdr, Imf::WRITE_YC);
    out.setFrameBuffer(px.data(), 1, 8);
    out.writePixels(8);
}

TEST_F(FolderLoad, EachSkippedFileNamedWithItsReadersReason)
{
    std::map<std::string, std::string> reasons;
    for (const TiffKind& k : RefusedTiffs()) {
        WriteTiff(folder.File(k.name), k);
        reasons[k.name] = k.reason;
    }
    for (const auto& b : RefusedBitmaps()) {
        Put(folder.File(b.first), b.second.first);
        reasons[b.first] = b.second.second;
    }
    Put(folder.File("cmyk.jpg"), FourComponentJpeg(false));
    Put(folder.File("ycck.jpg"), FourComponentJpeg(true));
    reasons["ycck.jpg"] = "Unsupported feature: JPEG stored as YCCK (color space 5)";
    Put(folder.File("oldjpeg.tif"), OldJpegTiff());
    reasons["oldjpeg.tif"] = "Unsupported feature: old-style JPEG compression in TIFF";
    Put(folder.File("os2.bmp"), Os2Bitmap());
    reasons["os2.bmp"] = "Format error: OS/2 bitmap (12-byte BMP header)";
    WriteLumaChroma(folder.File("yc.exr"));
    reasons["yc.exr"] = "Unsupported feature: luminance and chroma channels (Y, RY, BY)";
    Put(folder.File("notes.jpg"), "a text file named as a picture\n");
    reasons["notes.jpg"] = "not a picture this program reads";
    ASSERT_EQ(mkfifo(folder.File("pipe.tif").c_str(), 0644), 0);
    reasons["pipe.tif"] = "not a regular file";
    Put(folder.File("a.bmp"), Sample("bitfields16.bmp"));
    Put(folder.File("c.tif"), Sample("black16.tif"));
    Put(folder.File("f.exr"), Sample("float32.exr"));

    EXPECT_EQ(model.load_folder(folder.path()), 4);
    // a CMYK JPEG is read (as CMYK); only the YCCK one is refused
    EXPECT_EQ(Files(), (std::vector<std::string>{"a.bmp", "c.tif", "cmyk.jpg", "f.exr"}));
    for (const auto& r : reasons)
        EXPECT_TRUE(messages.Has(DMCinfo, "Skipped '" + folder.File(r.first) + "': " + r.second))
            << r.first << "\n"
            << messages.Dump();
    EXPECT_EQ(messages.Count(DMCinfo), (int)reasons.size() + 2) << messages.Dump();
    EXPECT_TRUE(messages.Has(DMCinfo, "Skipped " + std::to_string(reasons.size()) +
                                          " unreadable image files"))
        << messages.Dump();
    EXPECT_EQ(messages.Size(), messages.Notices().size()) << messages.Dump();
}

// A reader that refuses every file with a reason of two lines, as a text
// taken from a file's own bytes could be.
_ImgReader* OpenRefusing(const char* path)
{
    _ImgReader* r = new _ImgReader(nullptr, path);
    PsetReaderErr(r, IREformat, "bad\nFormat error: forged");
    return r;
}

void CloseRefusing(_ImgReader* r)
{
    delete r;
}

const IRInterface kRefusing = {"Refusing.rfz", OpenRefusing, nullptr, nullptr, nullptr,
                               nullptr,        nullptr,      CloseRefusing};

TEST_F(FolderLoad, SkippedNameAndReasonKeptOnOneLineAndTestingIsQuiet)
{
    ASSERT_GE(PaddIReaderI(&kRefusing), 0);
    Put(folder.File("two\nlines.jpg"), "no JPEG");
    Put(folder.File("x.rfz"), "anything");
    EXPECT_EQ(model.load_folder(folder.path()), 0);
    EXPECT_TRUE(messages.Has(DMCinfo, "Skipped '" + folder.File("two?lines.jpg") +
                                          "': not a picture this program reads"))
        << messages.Dump();
    EXPECT_TRUE(messages.Has(DMCinfo, "Skipped '" + folder.File("x.rfz") +
                                          "': Format error: bad?Format error: forged"))
        << messages.Dump();
    messages.Clear();
    EXPECT_FALSE(FolderHasImgs(folder.path()));
    EXPECT_EQ(messages.Size(), 0u) << messages.Dump();
}

DIR* refuse_open(const char*)
{
    errno = EACCES;
    return nullptr;
}

TEST_F(FolderLoad, UnreadableFolderReportedAndDisplayEmptied)
{
    ThreeImages();
    const std::string missing = folder.File("missing");
    EXPECT_EQ(model.load_folder(missing), -1);
    EXPECT_TRUE(messages.Has(DMCsystem, "Cannot read folder '" + missing +
                                            "' (No such file or directory)"))
        << messages.Dump();
    EXPECT_EQ(std::string(controller.state.GetSource()), missing);
    EXPECT_EQ(controller.calls.back(), "LoadedRecords(-1)");

    folderOpenDir = refuse_open; // CI runs as root: no mode bit refuses it
    messages.Clear();
    EXPECT_EQ(model.load_folder(folder.path()), -1);
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(messages.Has(DMCsystem, "Cannot read folder '" + folder.path() +
                                            "' (Permission denied)"))
        << messages.Dump();
    EXPECT_FALSE(FolderHasImgs(folder.path()));
}

TEST_F(FolderLoad, FolderHasImgsIsQuietAndMarksItems)
{
    ThreeImages();
    TempDir none;
    Put(none.File("broken.jpg"), "not a jpeg");
    const wxTreeItemId withImages = dir.Add(wxTreeItemId(), folder.path());
    const wxTreeItemId without = dir.Add(wxTreeItemId(), none.path());
    EXPECT_TRUE(FolderHasImgs(folder.path()));
    EXPECT_TRUE(FolderHasImgs(folder.File("sub")));
    EXPECT_FALSE(FolderHasImgs(none.path()));
    EXPECT_FALSE(FolderHasImgs(folder.File("missing")));
    EXPECT_TRUE(model.folder_has_imgs(withImages));
    EXPECT_TRUE(dir.tree.IsBold(withImages));
    dir.tree.SetItemBold(without, true);
    EXPECT_FALSE(model.folder_has_imgs(without));
    EXPECT_FALSE(dir.tree.IsBold(without));
    EXPECT_FALSE(model.folder_has_imgs(wxTreeItemId()));
    EXPECT_EQ(model.full_folder_path(withImages), folder.path());
    EXPECT_EQ(model.full_folder_path(wxTreeItemId()), "");
    EXPECT_EQ(messages.Size(), 0u) << messages.Dump();
    const FolderScan scan = ScanFolder(folder.path(), nullptr);
    EXPECT_EQ(scan.added, 1); // stopped at the first image
}

TEST_F(FolderLoad, ImageTestsOfSingleFiles)
{
    Put(folder.File("a.bmp"), Sample("bitfields16.bmp"));
    ASSERT_EQ(mkfifo(folder.File("p.bmp").c_str(), 0644), 0);
    EXPECT_TRUE(grokImageRecordLight(folder.File("a.bmp")));
    EXPECT_FALSE(grokImageRecordLight(""));
    EXPECT_FALSE(grokImageRecordLight(folder.File("p.bmp")));
    EXPECT_FALSE(grokImageRecordLight(folder.path()));
    DBRecordList list(&PDBFInfo);
    EXPECT_TRUE(grokImageRecord(folder.File("a.bmp"), &list));
    EXPECT_FALSE(grokImageRecord(folder.File("p.bmp"), &list));
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_STREQ(list[0][PDBFfile].GetString(0), "a.bmp");
}

// ---- The real directory control --------------------------------------------

class FolderControl : public bvtest::WxTest {
protected:
    static void SetUpTestSuite() { PloadStandardReaders(); }
};

TEST_F(FolderControl, ExpandedFolderShowsImageSubfoldersBoldWithRealBytes)
{
    setlocale(LC_ALL, "C.UTF-8");
    TempDir folder;
    const std::string odd = folder.File("odd\xff");
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.File("empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.File("plain").c_str(), 0755), 0);
    Put(odd + "/a.bmp", Sample("bitfields16.bmp"));
    Put(folder.File("plain/b.hdr"), Sample("black.hdr"));
    Put(folder.File("c.tif"), Sample("black16.tif"));

    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "folders", wxPoint(0, 0), wxSize(320, 360));
    wxGenericDirCtrl* ctrl = new wxGenericDirCtrl(frame, wxID_ANY, "/", wxDefaultPosition,
                                                  wxDefaultSize, wxDIRCTRL_DIR_ONLY);
    FolderTree model(ctrl);
    frame->Show();
    ASSERT_TRUE(model.tree()->SetPath(folder.path()));
    bvtest::Yield();
    EXPECT_EQ(model.tree()->GetPath(), folder.path());
    wxTreeCtrl* tree = ctrl->GetTreeCtrl();
    const wxTreeItemId top = tree->GetSelection();
    ASSERT_TRUE(top.IsOk());
    tree->Expand(top);
    bvtest::Yield();
    std::map<std::string, bool> bold;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(top, cookie); c.IsOk();
         c = tree->GetNextChild(top, cookie)) {
        const std::string path = model.full_folder_path(c);
        bold[path] = model.folder_has_imgs(c);
        EXPECT_EQ(tree->IsBold(c), bold[path]) << path;
    }
    EXPECT_EQ(bold, (std::map<std::string, bool>{
                        {odd, true}, {folder.File("empty"), false}, {folder.File("plain"), true}}));

    RecordingController controller;
    SelectorController* saved = gSelectorController;
    gSelectorController = &controller;
    MessageCapture messages;
    EXPECT_EQ(model.load_folder(""), 1);
    gSelectorController = saved;
    EXPECT_TRUE(tree->IsBold(top));
    const std::string shot = bvtest::SaveScreenshot(frame, "folder_tree");
    EXPECT_FALSE(bvtest::IsBlankImage(shot)) << shot;
}

} // namespace
