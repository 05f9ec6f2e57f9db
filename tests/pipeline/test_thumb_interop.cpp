// Contact sheets and thumbnails beside independent tools: djpeg and
// ImageMagick read our sheets, we read a cjpeg sheet at every scale as
// djpeg -scale does, and thumbnails agree with vipsthumbnail and with
// ImageMagick's -auto-orient for an EXIF-turned picture.
#include "test_thumb_util.h"

#include <cmath>
#include <functional>
#include <iterator>
#include <sstream>

#include "formats/tiff_builder.h"
#include "support/tempfile.h"
#include "support/tools.h"

using namespace thumbt;

namespace {

// RequireTool and RunTool are both given these names, so the program looked for is the one run.
// They are the ImageMagick 6 builds with 16 bits per channel, which can be installed without a
// plain convert or identify.
const char kMagick[] = "convert-im6.q16";
const char kIdentify[] = "identify-im6.q16";

class ThumbInterop : public ThumbTest {};

// A smooth picture: resamplers agree on it up to rounding.
std::string WriteSmoothJpeg(const std::string& path, int w, int h)
{
    // The sine and cosine product lies between -1 and 1, so values stay between 27 and 227 and no
    // channel clips. Channel c makes 1 + c waves across the width, three for c = 2, so a swap of
    // channels shows in a comparison.
    _ImgStruct im = MakeImage<uint8_t>(w, h, &ICS_sRGB, [w, h](int x, int y, int c) {
        const double u = (double)x / w, v = (double)y / h;
        return (int)(127.5 + 100 * std::sin(6.28 * (u * (1 + c) + v * (2 - c) * 0.7)) *
                                 std::cos(3.14 * v));
    });
    EXPECT_TRUE(WritePicture(IWInterfaceJPEG, path, im, 95));
    PfreeImage(&im);
    return path;
}

// A binary PPM (P6, maxval 255) as an 8-bit sRGB image; empty on failure.
struct Ppm {
    // Owns the pixels that im points into: im is good only while this object lives.
    std::string bytes;
    // Stays at zero size with no pixels when the constructor refuses the data, which is how a
    // caller tells a failure.
    _ImgStruct im = {0, 0, &ICS_sRGB, 0, nullptr, nullptr};
    explicit Ppm(const std::string& data) : bytes(data)
    {
        std::istringstream in(bytes);
        std::string magic;
        int w = 0, h = 0, maxval = 0;
        in >> magic;
        // A number that cannot be read leaves its variable at 0, which the test after the loop
        // refuses.
        for (int* v : {&w, &h, &maxval}) {
            // Comment lines may stand before any of the three numbers, several in a row, hence a
            // loop and not a single check.
            while ((in >> std::ws).peek() == '#')
                in.ignore(1 << 20, '\n');
            in >> *v;
        }
        // Exactly one whitespace byte ends the header. Skipping whitespace in general here would
        // also eat first pixels whose value happens to be 10 or 32.
        in.get();
        const size_t at = (size_t)in.tellg();
        // Pixel data cut short is refused too: 960 by 640 needs 1843200 bytes after the header.
        // The cast makes the product a size_t before it can overflow an int.
        if (magic != "P6" || maxval != 255 || w <= 0 || h <= 0 ||
            bytes.size() < at + (size_t)w * h * 3)
            return;
        // PPM rows have no padding, so the row step is just 3 * w bytes.
        im = {w, h, &ICS_sRGB, 3 * w, nullptr, (uchar*)&bytes[at]};
    }
};

// Two thumbnails do not fill a sheet, yet its size is that of the whole grid: three cells of 320
// across and two down give 960 by 640.
TEST_F(ThumbInterop, ToolsReadOurSheetsAtTheirSizeAndQuality)
{
    // The second argument is the package that provides the tool. Without the tool the test stops
    // here.
    ASSERT_TRUE(bvtest::RequireTool("djpeg", "libjpeg-turbo-progs"));
    ASSERT_TRUE(bvtest::RequireTool(kIdentify, "imagemagick"));
    std::vector<DBRecord> recs = MakeRecords(dir, 2);
    {
        // The thumbnailer's life ends with this block, so the tools read the sheet as it stands
        // once the cache is closed.
        PThumbnailer tn(dir.path().c_str());
        for (const DBRecord& r : recs) {
            Request rq;
            ASSERT_EQ(tn.GetThumbnail(&rq.im, r), PTSdone);
        }
    }
    const std::string sheet = SheetName(dir.path(), 1);
    std::string out;
    // With -pnm a colour JPEG comes out as P6 but a grey one as P5, which Ppm refuses, so the size
    // checks also show that the sheet is in colour.
    ASSERT_EQ(bvtest::RunTool({"djpeg", "-pnm", sheet}, &out), 0);
    Ppm ppm(out);
    EXPECT_EQ(ppm.im.xres, 960);
    EXPECT_EQ(ppm.im.yres, 640);
    // %Q is ImageMagick's estimate from the quantization tables, as a JPEG file does not store its
    // quality setting.
    ASSERT_EQ(bvtest::RunTool({kIdentify, "-format", "%w %h %Q", sheet}, &out), 0);
    EXPECT_EQ(out, "960 640 75");
}

TEST_F(ThumbInterop, CjpegSheetReadsBackAtEachScaleAsDjpegScales)
{
    ASSERT_TRUE(bvtest::RequireTool("djpeg", "libjpeg-turbo-progs"));
    ASSERT_TRUE(bvtest::RequireTool("cjpeg", "libjpeg-turbo-progs"));
    // cjpeg does not take a JPEG as input, so the picture goes through djpeg to a PPM first. The
    // result gets the name of sheet 1, where the list looks for it without any thumbnailer or
    // database.
    const std::string src = WriteSmoothJpeg(dir.File("src.jpg"), 960, 640);
    std::string ppm;
    ASSERT_EQ(bvtest::RunTool({"djpeg", "-pnm", src}, &ppm), 0);
    WriteText(dir.File("src.ppm"), ppm);
    ASSERT_EQ(bvtest::RunTool({"cjpeg", "-quality", "75", "-outfile", SheetName(dir.path(), 1),
                               dir.File("src.ppm")}),
              0);
    // Left, top, right and bottom in pixels of the full-size sheet. It stays the same at each
    // scale: for d = 8 it still says 960 by 640 while the answer has 120 by 80 pixels.
    const int whole[4] = {0, 0, 960, 640};
    // At full size our decoder's float inverse DCT differs a little more.
    for (int d : {1, 2, 4, 8}) {
        SCOPED_TRACE(d);
        std::string out;
        ASSERT_EQ(bvtest::RunTool({"djpeg", "-pnm", "-scale", "1/" + std::to_string(d),
                                   SheetName(dir.path(), 1)},
                                  &out),
                  0);
        Ppm theirs(out);
        PThumbList list(1, dir.path().c_str(), d);
        // Both sides divide evenly by 8, so these sizes are exact and equal to those of djpeg,
        // which rounds up.
        Request ours(960 / d, 640 / d);
        ASSERT_EQ(list.GetThumb(&ours.im, whole), PTLok);
        EXPECT_LE(MeanDiff(ours.im, theirs.im), d == 1 ? 2.0 : 1.0);
        // A negative result would pass the upper bound unnoticed, so it is refused here.
        EXPECT_GE(MeanDiff(ours.im, theirs.im), 0.0);
    }
}

TEST_F(ThumbInterop, ThumbnailMatchesVipsthumbnail)
{
    ASSERT_TRUE(bvtest::RequireTool("vipsthumbnail", "libvips-tools"));
    // Fitted into 320 by 320 this becomes 320 by 240, a reduction by exactly 5.
    const std::string src = WriteSmoothJpeg(dir.File("pic.jpg"), 1600, 1200);
    ASSERT_EQ(bvtest::RunTool({"vipsthumbnail", src, "-s", "320x320", "-o",
                               dir.File("vips.ppm")}),
              0);
    Ppm theirs(bvtest::ReadFile(dir.File("vips.ppm")));
    // An output that Ppm could not read has width 0 and stops the test before any comparison.
    ASSERT_EQ(theirs.im.xres, 320);
    PThumbnailer tn(dir.path().c_str());
    Request ours;
    ASSERT_EQ(tn.GetThumbnail(&ours.im, RecordOf(src)), PTSdone);
    const double diff = MeanDiff(ours.im, theirs.im);
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, 3);
}

TEST_F(ThumbInterop, TurnedThumbnailMatchesImageMagickAutoOrient)
{
    ASSERT_TRUE(bvtest::RequireTool("exiftool", "libimage-exiftool-perl"));
    ASSERT_TRUE(bvtest::RequireTool(kMagick, "imagemagick"));
    const std::string src = WriteSmoothJpeg(dir.File("turned.jpg"), 1200, 800);
    // Orientation 6 means a quarter turn clockwise for display; -n lets exiftool take it as a
    // number.
    ASSERT_EQ(bvtest::RunTool({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6",
                               src}),
              0);
    std::string out;
    ASSERT_EQ(bvtest::RunTool({kMagick, src, "-auto-orient", "-thumbnail", "320x320", "ppm:-"},
                              &out),
              0);
    Ppm theirs(out);
    // Turned, the picture is 800 by 1200, and 800 * 320 / 1200 = 213.3 gives 213 by 320. Unturned
    // it would be 320 by 213.
    ASSERT_EQ(theirs.im.xres, 213);
    ASSERT_EQ(theirs.im.yres, 320);
    PThumbnailer tn(dir.path().c_str());
    // Has to come before the request, since the turn is part of making the thumbnail.
    tn.SetOrientFixing(true);
    Request ours;
    ASSERT_EQ(tn.GetThumbnail(&ours.im, RecordOf(src)), PTSdone);
    const double diff = MeanDiff(ours.im, theirs.im);
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, 3);
}

// An EXIF block as cameras write it: IFD0 with the make, IFD1 with the
// thumbnail's compression, offset and length (the offset and length as
// given, or pointing at thumb with its own length when length is -1).
std::vector<uint8_t> ExifWithThumbnail(bool le, int offset, int length,
                                       const std::vector<uint8_t>& thumb)
{
    TiffBuilder tb(le);
    const int ifd0 = tb.AddIfd(), ifd1 = tb.AddIfd();
    tb.Ascii(ifd0, 271, "Camera");
    tb.Shorts(ifd1, 259, {6});
    // Only a negative offset puts the bytes of thumb into the block. With a given offset they are
    // left out and the entry holds just that number.
    if (offset < 0)
        tb.BlobOffset(ifd1, 513, thumb);
    else
        tb.Longs(ifd1, 513, {(uint32_t)offset});
    // Chosen apart from the offset, so the two can disagree: offset -1 with length 4000 stores the
    // 4 bytes of bare but claims 4000.
    tb.Longs(ifd1, 514, {length < 0 ? (uint32_t)thumb.size() : (uint32_t)length});
    return tb.Build();
}

// jpeg with an APP1 segment holding exif put after its start of image.
void InsertExif(const std::string& path, const std::vector<uint8_t>& exif)
{
    // The file is read in full before it is written back to the same path. A failed assertion
    // leaves only this helper, not the test that called it.
    ASSERT_TRUE(bvtest::WriteFile(path, WithExifSegment(bvtest::ReadFile(path), exif)));
}

// Cameras leave an empty JPEG thumbnail in IFD1 (exiftool writes one from
// an empty file), or one that does not decode: that is no thumbnail, and
// the picture itself gives the thumbnail, not the generic icon.
TEST_F(ThumbInterop, EmptyOrUnreadableEmbeddedThumbnailCountsAsNone)
{
    ASSERT_TRUE(bvtest::RequireTool("exiftool", "libimage-exiftool-perl"));
    // One has no JPEG marker at all; the other has the start and end markers with no frame between
    // them.
    const std::vector<uint8_t> zeros(64, 0), bare = {0xff, 0xd8, 0xff, 0xd9};
    const struct {
        const char* why;
        bool le;
        int offset, length; // -1: the thumbnail's own
        std::vector<uint8_t> thumb;
    } cases[] = {
        {"length 0, little-endian", true, -1, 0, {}},
        {"length 0, big-endian", false, -1, 0, {}},
        {"length and offset 0", false, 0, 0, {}},
        {"zero bytes", true, -1, -1, zeros},
        {"start and end of image only", false, -1, -1, bare},
        {"longer than the block", true, -1, 4000, bare},
    };
    // Entry k belongs to cases[k]; the picture treated by exiftool comes last, past the end of
    // cases.
    std::vector<std::string> paths;
    for (size_t k = 0; k < std::size(cases); k++) {
        paths.push_back(WriteSmoothJpeg(dir.File("c" + std::to_string(k) + ".jpg"), 1536, 1024));
        const auto& c = cases[k];
        InsertExif(paths.back(), ExifWithThumbnail(c.le, c.offset, c.length, c.thumb));
    }
    // Twice the size of the others but of the same shape, so the same 320 by 213 is expected: 2048
    // * 320 / 3072 = 213.3.
    paths.push_back(WriteSmoothJpeg(dir.File("exiftool.jpg"), 3072, 2048));
    WriteText(dir.File("empty"), "");
    ASSERT_EQ(bvtest::RunTool({"exiftool", "-q", "-overwrite_original", "-Make=Camera",
                               "-ThumbnailImage<=" + dir.File("empty"), paths.back()}),
              0);
    std::string out;
    // Makes sure that an empty thumbnail was really written: for a missing tag -T prints a dash
    // instead of 0.
    ASSERT_EQ(bvtest::RunTool({"exiftool", "-n", "-T", "-ThumbnailLength", paths.back()}, &out),
              0);
    EXPECT_EQ(out, "0\n");
    PThumbnailer tn(dir.path().c_str());
    for (size_t k = 0; k < paths.size(); k++) {
        SCOPED_TRACE(k < std::size(cases) ? cases[k].why : "exiftool's empty thumbnail");
        const DBRecord rec = RecordOf(paths[k]);
        Request quick, made, again;
        // Has to run before GetThumbnail: once the thumbnail is in the cache the same call answers
        // 1, as checked below.
        EXPECT_EQ(tn.QuickThumb(&quick.im, rec), 0);
        ASSERT_EQ(tn.GetThumbnail(&made.im, rec), PTSdone);
        EXPECT_EQ(made.im.xres, 320);
        EXPECT_EQ(made.im.yres, 213);
        EXPECT_EQ(tn.QuickThumb(&again.im, rec), 1);
        EXPECT_EQ(again.im.yres, 213);
    }
}

// Further empty shapes, in pictures sampled as cameras sample them: an
// uncompressed thumbnail of no bytes, offset and length 0 as SHORTs, an
// IFD1 with only its compression, and a real thumbnail whose length says 0.
TEST_F(ThumbInterop, OtherEmptyThumbnailShapesCountAsNone)
{
    ASSERT_TRUE(bvtest::RequireTool(kMagick, "imagemagick"));
    const std::string src = WriteSmoothJpeg(dir.File("src.jpg"), 1536, 1024);
    const std::string small = bvtest::ReadFile(WriteSmoothJpeg(dir.File("small.jpg"), 160, 107));
    const std::vector<uint8_t> thumb(small.begin(), small.end());
    const struct {
        const char* why;
        // Fills in IFD1 through the builder, given the directory's index, so that each shape can
        // choose its own tags and field types.
        std::function<void(TiffBuilder&, int)> ifd1;
    } cases[] = {
        {"uncompressed, no bytes",
         [](TiffBuilder& tb, int i) {
             // The tags describe 160 by 107 pixels of three samples, which would take 51360 bytes,
             // while the strip's byte count is 0.
             tb.Longs(i, 256, {160});
             tb.Longs(i, 257, {107});
             tb.Shorts(i, 259, {1});
             tb.Shorts(i, 262, {2});
             tb.Longs(i, 273, {0});
             tb.Shorts(i, 277, {3});
             tb.Longs(i, 279, {0});
         }},
        {"offset and length 0 as SHORTs",
         [](TiffBuilder& tb, int i) {
             tb.Shorts(i, 259, {6});
             tb.Shorts(i, 513, {0});
             tb.Shorts(i, 514, {0});
         }},
        {"only the compression", [](TiffBuilder& tb, int i) { tb.Shorts(i, 259, {6}); }},
        {"a thumbnail whose length says 0",
         [&thumb](TiffBuilder& tb, int i) {
             tb.Shorts(i, 259, {6});
             // The whole small JPEG is in the block, so a reader that decoded from the offset
             // without heeding the length would show it.
             tb.BlobOffset(i, 513, thumb);
             tb.Longs(i, 514, {0});
         }},
    };
    // One cache serves all 16 pictures: two samplings, four shapes and two byte orders. They
    // differ in sampling or EXIF bytes.
    PThumbnailer tn(dir.path().c_str());
    for (const char* sampling : {"2x1", "4x1"}) {
        const std::string base = dir.File(std::string("base") + sampling + ".jpg");
        ASSERT_EQ(bvtest::RunTool({kMagick, src, "-sampling-factor", sampling, base}), 0);
        for (size_t k = 0; k < std::size(cases); k++)
            for (bool le : {true, false}) {
                SCOPED_TRACE(std::string(cases[k].why) + ", " + sampling + (le ? ", II" : ", MM"));
                const std::string path = dir.File(std::string("c") + sampling + "_" +
                                                  std::to_string(k) + (le ? "le" : "be") + ".jpg");
                ASSERT_TRUE(bvtest::WriteFile(path, bvtest::ReadFile(base)));
                TiffBuilder tb(le);
                const int ifd0 = tb.AddIfd(), ifd1 = tb.AddIfd();
                tb.Ascii(ifd0, 271, "Camera");
                cases[k].ifd1(tb, ifd1);
                InsertExif(path, tb.Build());
                // Taken after the EXIF block is in, so that the record describes the file as it
                // will be read.
                const DBRecord rec = RecordOf(path);
                Request quick, made;
                EXPECT_EQ(tn.QuickThumb(&quick.im, rec), 0);
                // An answer of 0 still fills the request, with the generic icon.
                EXPECT_EQ(quick.im.xres, PThumbIconWidth);
                ASSERT_EQ(tn.GetThumbnail(&made.im, rec), PTSdone);
                EXPECT_EQ(made.im.xres, 320);
                EXPECT_EQ(made.im.yres, 213);
            }
    }
}

} // namespace
