/*
 * Exercises the JPEG reader through its open, read, info and thumbnail calls, mostly on small
 * files built in memory and stored as temporary files. A typical test opens the file with Opened,
 * describes the wanted area with request() and passes it to JRreadRec. The reader may change that
 * request, answering with another scale, pixel type, number of rows or buffer, so the tests
 * inspect it after the call and free a buffer that is not their own. The error tests cut valid
 * files short or overwrite single bytes at known marker offsets. Two pieces of state are global:
 * the random generator, seeded where exact bytes are compared, and the cache budget, which Budget
 * puts back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "jh_testutil.h"
#include "jpeg_testutil.h"
#include "cache.h"
#include "jrandom.h"
#include "readjpeg.h"
#include "support/tempfile.h"

namespace {

// Closes the reader at the end of the scope, also when an ASSERT leaves the test early. Declare it
// after its TempFile, so that the reader is closed before the file object is destroyed.
struct Opened {
    _ImgReader* r;
    explicit Opened(const bvtest::TempFile& f) : r(JRopen(f.path().c_str())) {}
    ~Opened() { JRclose(r); }
    // The cast is unchecked and holds only for readers that JRopen made; it gives access to
    // members the general reader lacks, such as ReadingHDR().
    JPEGReader* j() const { return static_cast<JPEGReader*>(r); }
};

// The right and bottom edges are exclusive and stay in full-resolution pixels whatever sub is: 100
// by 60 at sub 4 fills 25 by 15 pixels. With buf left null the reader supplies the buffer, and the
// caller has to free it.
_ImgReadBuf request(const _ImgColorSpace& cs, int x0, int y0, int x1, int y1, int sub = 1,
                    uchar* buf = nullptr)
{
    _ImgReadBuf rb;
    rb.cs = cs;
    rb.rect.xleft = x0;
    rb.rect.xright = x1;
    rb.rect.ytop = y0;
    rb.rect.ybottom = y1;
    rb.subsample = sub;
    rb.buf = buf;
    return rb;
}

std::string rgb_file(int w, int h, int quality = 90)
{
    return jt::make_jpeg(jt::gradient(w, h, 3), w, h, 3, quality);
}

TEST(JpegReader, OpensAndReadsRgb)
{
    bvtest::TempFile f(".jpg", rgb_file(64, 48));
    Opened o(f);
    ASSERT_NE(o.r, nullptr);
    EXPECT_EQ(o.r->xres, 64);
    EXPECT_EQ(o.r->yres, 48);
    EXPECT_STREQ(o.r->description, "DCT YCbCr");
    EXPECT_TRUE(PmatchColorSpace(&o.r->cs, &ICS_sRGB, PICMall));
    EXPECT_EQ(o.r->cs.cstatic, 0);
    std::vector<uchar> px(64 * 48 * 3);
    _ImgReadBuf rb = request(ICS_sRGB, 0, 0, 64, 48, 1, px.data());
    ASSERT_EQ(JRreadRec(o.r, &rb), 0) << o.r->errmsg;
    // An unchanged pointer shows that the reader filled the caller's buffer and did not answer
    // with one of its own.
    EXPECT_EQ(rb.buf, px.data());
    // A second decode of the same picture serves as reference. The mean may differ by up to three
    // levels, since the two decoders need not round alike.
    jt::Decoded d = jt::decode(rgb_file(64, 48));
    double diff = 0;
    for (size_t i = 0; i < px.size(); i++)
        diff += std::abs(px[i] - d.px[i]);
    EXPECT_LT(diff / px.size(), 3.0);
}

TEST(JpegReader, GrayAndCmykNatives)
{
    bvtest::TempFile g(".jpg", jt::make_jpeg(jt::gradient(20, 10, 1), 20, 10, 1));
    Opened og(g);
    ASSERT_NE(og.r, nullptr);
    EXPECT_STREQ(og.r->description, "DCT grayscale");
    EXPECT_EQ(og.r->cs.format, IPFgray);
    bvtest::TempFile c(".jpg", jt::make_jpeg(jt::gradient(20, 10, 4), 20, 10, 4, 90, JCS_CMYK));
    Opened oc(c);
    ASSERT_NE(oc.r, nullptr);
    // libjpeg stores CMYK input as YCCK, which has no native encoding here.
    if (oc.r->description == nullptr) {
        EXPECT_EQ(oc.r->errcode, IREunsupported);
        EXPECT_STREQ(oc.r->errmsg, "JPEG stored as YCCK (color space 5)");
    } else {
        EXPECT_STREQ(oc.r->description, "DCT CMYK");
        EXPECT_EQ(oc.r->cs.format, IPFrgb) << "read as RGB";
    }
}

// A wrong signature, a null path and a missing file give no reader at all, whereas the empty file
// in the next test gives one that carries an error.
TEST(JpegReader, NotJpegOpensToNull)
{
    bvtest::TempFile f(".jpg", "P6\n2 2\n255\n............");
    EXPECT_EQ(JRopen(f.path().c_str()), nullptr);
    EXPECT_EQ(JRopen(nullptr), nullptr);
    EXPECT_EQ(JRopen("/nonexistent/x.jpg"), nullptr);
}

// The caller gets a reader even though there is nothing to read, and must look at errcode; testing
// the pointer alone would miss the fault.
TEST(JpegReader, EmptyFileReportsTruncation)
{
    bvtest::TempFile f(".jpg", "");
    Opened o(f);
    ASSERT_NE(o.r, nullptr);
    EXPECT_EQ(o.r->errcode, IREtruncated);
    EXPECT_STREQ(o.r->errmsg, "Empty input file");
}

// The scale used is the largest of 1, 2, 4 and 8 that does not exceed the one asked for: 3 becomes
// 2, 7 becomes 4 and 16 becomes 8.
TEST(JpegReader, SubsampleMapsToDctScale)
{
    bvtest::TempFile f(".jpg", rgb_file(160, 96));
    struct Case {
        int ask, got;
    } cases[] = {{1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {7, 4}, {8, 8}, {9, 8}, {16, 8}};
    for (const Case& c : cases) {
        Opened o(f);
        _ImgReadBuf rb = request(ICS_sRGB, 0, 0, 160, 96, c.ask);
        std::vector<uchar> mine(160 * 96 * 3);
        // A buffer is offered only where the scale will be met as asked. In the other cases it
        // stays null and the reader allocates one for the size it settles on.
        if (c.ask == c.got)
            rb.buf = mine.data();
        ASSERT_EQ(JRreadRec(o.r, &rb), 0) << c.ask;
        EXPECT_EQ(rb.subsample, c.got) << c.ask;
        if (rb.buf != mine.data())
            free(rb.buf);
    }
}

// 101 is not divisible by any of these scales, and libjpeg rounds the reduced width up: 51, 26 and
// 13 pixels. A buffer sized by rounding down would be a pixel short in each row.
TEST(JpegReader, OddWidthAtReducedScaleFitsTheBuffer)
{
    bvtest::TempFile f(".jpg", rgb_file(101, 33));
    for (int sub : {2, 4, 8}) {
        Opened o(f);
        int y = 0;
        // One call may return fewer rows than asked for, so the next request starts at the bottom
        // edge the reader reported. The loop ends only because each read moves that edge forward.
        while (y < 33) {
            _ImgReadBuf rb = request(ICS_sRGB, 0, y, 101, 33, sub);
            ASSERT_EQ(JRreadRec(o.r, &rb), 0) << o.r->errmsg;
            ASSERT_NE(rb.buf, nullptr);
            // The answered rectangle is still in full-resolution columns, not in the reduced ones.
            EXPECT_EQ(rb.rect.xright, 101);
            free(rb.buf);
            y = rb.rect.ybottom;
        }
    }
}

TEST(JpegReader, PartialWidthIsCopied)
{
    bvtest::TempFile f(".jpg", rgb_file(64, 16));
    Opened full(f), part(f);
    std::vector<uchar> a(64 * 3), b(16 * 3);
    // Reading draws on the random generator, so both reads start from the same seed; otherwise the
    // bytes could differ without a fault in the copying. Separate readers let both begin at the
    // first row.
    jr_srand(3);
    _ImgReadBuf ra = request(ICS_sRGB, 0, 0, 64, 1, 1, a.data());
    ASSERT_EQ(JRreadRec(full.r, &ra), 0);
    jr_srand(3);
    _ImgReadBuf rb = request(ICS_sRGB, 24, 0, 40, 1, 1, b.data());
    ASSERT_EQ(JRreadRec(part.r, &rb), 0);
    // Columns 24 to 39 of the full row start at byte 72 and take 48 bytes.
    EXPECT_EQ(std::memcmp(b.data(), a.data() + 24 * 3, b.size()), 0);
}

// libjpeg decodes only forwards, so asking for row 100 after row 200 makes the reader start the
// file again. The generator is not seeded between the reads, hence the comparison by mean
// difference and not byte by byte.
TEST(JpegReader, EarlierRowsRestartDecoding)
{
    bvtest::TempFile f(".jpg", jt::make_jpeg(jt::gradient(32, 300, 3), 32, 300, 3));
    Opened o(f);
    std::vector<uchar> late(32 * 10 * 3), early(32 * 10 * 3), again(32 * 10 * 3);
    _ImgReadBuf r1 = request(ICS_sRGB, 0, 100, 32, 110, 1, early.data());
    ASSERT_EQ(JRreadRec(o.r, &r1), 0);
    _ImgReadBuf r2 = request(ICS_sRGB, 0, 200, 32, 210, 1, late.data());
    ASSERT_EQ(JRreadRec(o.r, &r2), 0);
    _ImgReadBuf r3 = request(ICS_sRGB, 0, 100, 32, 110, 1, again.data());
    ASSERT_EQ(JRreadRec(o.r, &r3), 0);
    double diff = 0;
    for (size_t i = 0; i < early.size(); i++)
        diff += std::abs(early[i] - again[i]);
    EXPECT_LT(diff / early.size(), 3.0);
}

// The reader cannot give floats from a plain file, so it leaves the offered buffer alone and
// answers with a single 8-bit row in its own. Callers must check cs, rect and buf after a read
// before they use the pixels.
TEST(JpegReader, FloatRequestOfPlainFileIsAnsweredIn8Bit)
{
    bvtest::TempFile f(".jpg", rgb_file(16, 8));
    Opened o(f);
    std::vector<float> mine(16 * 8 * 3);
    _ImgReadBuf rb = request(ICS_RGB709, 0, 0, 16, 8, 1, reinterpret_cast<uchar*>(mine.data()));
    ASSERT_EQ(JRreadRec(o.r, &rb), 0);
    EXPECT_NE(rb.buf, reinterpret_cast<uchar*>(mine.data()));
    EXPECT_EQ(rb.cs.dtype, IDTubyte);
    EXPECT_EQ(rb.rect.ybottom - rb.rect.ytop, 1);
    free(rb.buf);
}

// One byte per pixel is enough here: the reader reduces the colours to grey and writes straight
// into the caller's buffer.
TEST(JpegReader, GrayRequestOfColourFileIsNamedGray)
{
    bvtest::TempFile f(".jpg", rgb_file(16, 8));
    Opened o(f);
    std::vector<uchar> px(16 * 8);
    _ImgReadBuf rb = request(ICS_Y8, 0, 0, 16, 8, 1, px.data());
    ASSERT_EQ(JRreadRec(o.r, &rb), 0);
    EXPECT_EQ(rb.buf, px.data());
    EXPECT_EQ(rb.cs.format, IPFgray);
    EXPECT_EQ(rb.cs.dtype, IDTubyte);
}

// The same file is read in two ways: a float request gets the high-range picture, and an 8-bit
// request on a fresh reader gets the main image without switching to HDR.
TEST(JpegReader, JpegHdrReadsFloatsAndMainImage)
{
    std::vector<float> px = jh::scene(48, 32);
    jh::Written wr = jh::write_hdr(px, 48, 32, 90, 1, [](jpeghdr_compress_ptr c) { c->s2n = 179; });
    ASSERT_TRUE(wr.ok);
    bvtest::TempFile f(".jpg", wr.bytes);
    {
        Opened o(f);
        ASSERT_NE(o.r, nullptr);
        EXPECT_STREQ(o.r->description, "HDR YCbCr");
        EXPECT_EQ(o.r->cs.dtype, IDTfloat);
        std::vector<float> out(48 * 32 * 3);
        _ImgReadBuf rb = request(ICS_RGB709, 0, 0, 48, 32, 1, reinterpret_cast<uchar*>(out.data()));
        ASSERT_EQ(JRreadRec(o.r, &rb), 0) << o.r->errmsg;
        // The second channel of the pixel at column 24, row 16. The compression is lossy, so the
        // value is compared as a ratio within 15 percent.
        size_t mid = (16 * 48 + 24) * 3 + 1;
        EXPECT_NEAR(out[mid] / px[mid], 1.0, 0.15);
        _ImgInfo info;
        ASSERT_EQ(JRgetInfo(o.r, &info), 0);
        // The factor set through s2n when the file was written has to come back in the info,
        // together with the flag that marks it as present.
        EXPECT_FLOAT_EQ(info.stonits, 179.f);
        EXPECT_TRUE(info.flags & IIFstonits);
    }
    Opened o8(f);
    std::vector<uchar> out8(48 * 32 * 3);
    _ImgReadBuf rb8 = request(ICS_sRGB, 0, 0, 48, 32, 1, out8.data());
    ASSERT_EQ(JRreadRec(o8.r, &rb8), 0);
    EXPECT_EQ(rb8.buf, out8.data());
    EXPECT_FALSE(o8.j()->ReadingHDR());
}

TEST(JpegReader, JpegHdrReducedFloatRead)
{
    std::vector<float> px = jh::scene(100, 60);
    jh::Written wr = jh::write_hdr(px, 100, 60, 70, 2);
    ASSERT_TRUE(wr.ok);
    bvtest::TempFile f(".jpg", wr.bytes);
    Opened o(f);
    _ImgReadBuf rb = request(ICS_RGB709, 0, 0, 100, 60, 4);
    std::vector<float> out(25 * 15 * 3);
    rb.buf = reinterpret_cast<uchar*>(out.data());
    ASSERT_EQ(JRreadRec(o.r, &rb), 0) << o.r->errmsg;
    EXPECT_EQ(rb.buf, reinterpret_cast<uchar*>(out.data()));
    // Reduced pixel (12, 7) is compared with source pixel (48, 28), four times each coordinate. It
    // stands for a block of 4 by 4 source pixels, so the tolerance is wider than at full size.
    size_t mid = (7 * 25 + 12) * 3 + 1, src = (28 * 100 + 48) * 3 + 1;
    EXPECT_NEAR(out[mid] / px[src], 1.0, 0.3);
}

// Tables libjpeg makes for a quality, read back as an estimate.
int estimate(int quality)
{
    bvtest::TempFile f(".jpg", rgb_file(16, 16, quality));
    Opened o(f);
    _ImgInfo info;
    JRgetInfo(o.r, &info);
    return info.quality;
}

TEST(JpegReader, QualityEstimate)
{
    // The estimate comes from the stored quantization tables and need not give back the setting,
    // as 75 and 95 show.
    struct Case {
        int q, est;
    } cases[] = {{10, 10}, {50, 50}, {75, 74}, {90, 90}, {95, 97}, {100, 100}};
    for (const Case& c : cases)
        EXPECT_EQ(estimate(c.q), c.est) << c.q;
}

// Builds the file with libjpeg directly, because it needs its own density fields and an APP1
// marker. The one directory has no successor, so asking for a thumbnail must fail with a message.
TEST(JpegReader, DensityAndExif)
{
    // A little-endian EXIF block with IFD0 holding Make "Canon".
    std::string tiff("II*\0\x08\0\0\0", 8);
    tiff += std::string("\x01\0", 2);
    // One entry of 12 bytes: tag 0x010F, type 2 (text), 6 bytes long, found at offset 26. That is
    // the 8-byte header, the 2-byte count, this entry and the 4-byte link. The explicit lengths
    // keep the zero bytes, at which a plain literal would end.
    tiff += std::string("\x0f\x01\x02\0\x06\0\0\0\x1a\0\0\0", 12);
    tiff += std::string("\0\0\0\0", 4);
    tiff += std::string("Canon\0", 6);
    // Offsets inside the block count from the "II" and not from this prefix, so adding it moves
    // none of them.
    std::string exif = std::string("Exif\0\0", 6) + tiff;
    std::vector<unsigned char> px = jt::gradient(8, 8, 3);
    static jpeg_compress_struct ci;
    static jpeg_error_mgr jerr;
    std::ostringstream out;
    ci.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&ci);
    jpeg_stream_dest(&ci, out);
    ci.image_width = ci.image_height = 8;
    ci.input_components = 3;
    ci.in_color_space = JCS_RGB;
    jpeg_set_defaults(&ci);
    // Unit 2 means dots per centimetre, so 100 across becomes 254 per inch, and 200 down against
    // 100 across gives a pixel aspect of 2. These must follow jpeg_set_defaults, which resets the
    // density, and precede jpeg_start_compress.
    ci.density_unit = 2;
    ci.X_density = 100;
    ci.Y_density = 200;
    jpeg_start_compress(&ci, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
    jpeg_write_marker(&ci, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                      static_cast<unsigned>(exif.size()));
    for (int y = 0; y < 8; y++) {
        JSAMPROW row = &px[static_cast<size_t>(y) * 24];
        jpeg_write_scanlines(&ci, &row, 1);
    }
    jpeg_finish_compress(&ci);
    jpeg_destroy_compress(&ci);
    bvtest::TempFile f(".jpg", out.str());
    Opened o(f);
    ASSERT_NE(o.r, nullptr);
    EXPECT_FLOAT_EQ(o.r->pixaspect, 2.f);
    _ImgInfo info;
    ASSERT_EQ(JRgetInfo(o.r, &info), 0);
    EXPECT_FLOAT_EQ(info.xdensity, 254.f);
    EXPECT_TRUE(info.flags & IIFxdensity);
    EXPECT_STREQ(info.make, "Canon");
    _ImgStruct thumb = {};
    EXPECT_EQ(JRgetThumbnail(o.r, &thumb), IREunsupported);
    EXPECT_STREQ(o.r->errmsg, "no thumbnail");
}

// Low byte first, for values below 65536: 259 becomes the bytes 3 and 1.
std::string le16(unsigned v) { return std::string{static_cast<char>(v & 255), static_cast<char>(v >> 8)}; }
std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }
// A directory entry of 12 bytes with a count of 1. Type 3 is a 16-bit value that sits in the first
// half of the 4-byte field and is padded; otherwise the value fills the field.
std::string entry(unsigned tag, unsigned type, unsigned value)
{
    std::string e = le16(tag) + le16(type) + le32(1);
    return e + (type == 3 ? le16(value) + le16(0) : le32(value));
}

// An EXIF segment whose IFD1 holds a 16 by 8 JPEG thumbnail.
std::string exifWithThumbnail()
{
    // Made first, because entry 514 records its length. The data offset of 56 is 14 for the start
    // of IFD1, plus 2 for the count, 36 for three entries and 4 for the link; another entry would
    // move it by 12.
    std::string thumb = jt::make_jpeg(jt::gradient(16, 8, 3), 16, 8, 3);
    // IFD0 empty at 8, IFD1 at 14 with the thumbnail's place, data at 56.
    std::string tiff = std::string("II*\0", 4) + le32(8) + le16(0) + le32(14) + le16(3) +
                       entry(259, 3, 6) + entry(513, 4, 56) +
                       entry(514, 4, static_cast<unsigned>(thumb.size())) + le32(0) + thumb;
    return std::string("Exif\0\0", 6) + tiff;
}

// The 16 by 8 thumbnail of a 32 by 32 picture with these APP1 segments.
void expectThumbnail(const std::vector<std::string>& app1)
{
    // The segments are handed over in the order given, which the XMP test relies on. The
    // thumbnail's 2 to 1 shape differs from the square picture, so a scaled-down main image could
    // not pass for it.
    std::vector<jt::Segment> markers;
    for (const std::string& data : app1)
        markers.push_back({JPEG_APP0 + 1, data});
    bvtest::TempFile f(".jpg", jt::make_jpeg(jt::gradient(32, 32, 3), 32, 32, 3, 90, JCS_RGB,
                                             markers));
    Opened o(f);
    ASSERT_NE(o.r, nullptr);
    _ImgStruct img = {};
    img.csp = &ICS_sRGB;
    ASSERT_EQ(JRgetThumbnail(o.r, &img), 0) << o.r->errmsg;
    EXPECT_EQ(img.xres, 16);
    EXPECT_EQ(img.yres, 8);
    PfreeImage(&img);
}

TEST(JpegReader, ExifThumbnail)
{
    expectThumbnail({exifWithThumbnail()});
}

// Editors may put their XMP segment, also an APP1, before the EXIF one.
TEST(JpegReader, ExifThumbnailAfterAnXmpSegment)
{
    // The length of 29 takes in the zero byte that ends the identifier; without the count the
    // string would stop before it.
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/", 29) +
                            "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
    expectThumbnail({xmp, exifWithThumbnail()});
}

TEST(JpegReader, TruncatedFileReadsToItsEndAndSaysSo)
{
    std::string bytes = rgb_file(64, 64);
    // Two thirds keeps the headers and cuts into the scan, so opening succeeds and the fault shows
    // up only in the read.
    bytes.resize(bytes.size() * 2 / 3);
    bvtest::TempFile f(".jpg", bytes);
    Opened o(f);
    ASSERT_NE(o.r, nullptr);
    std::vector<uchar> px(64 * 64 * 3);
    _ImgReadBuf rb = request(ICS_sRGB, 0, 0, 64, 64, 1, px.data());
    EXPECT_EQ(JRreadRec(o.r, &rb), IREtruncated);
    EXPECT_STREQ(o.r->errmsg, "Premature end of JPEG file");
}

TEST(JpegReader, CorruptDataGivesAnErrorAndRecovers)
{
    std::string bytes = rgb_file(64, 64);
    // Break the frame header's component count: "Bogus ... " errors.
    size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    std::string bad = bytes;
    // Counted from the marker: 2 bytes of marker, 2 of length, 1 of precision and 2 each for
    // height and width, which puts the component count at offset 9.
    bad[sof + 9] = 9;
    bvtest::TempFile f(".jpg", bad);
    Opened o(f);
    ASSERT_NE(o.r, nullptr);
    EXPECT_NE(o.r->errcode, 0);
    std::vector<uchar> px(64 * 3);
    _ImgReadBuf rb = request(ICS_sRGB, 0, 0, 64, 1, 1, px.data());
    // A reader that failed to open must refuse the read with an error and still have a message to
    // show.
    EXPECT_NE(JRreadRec(o.r, &rb), 0);
    EXPECT_NE(o.r->errmsg[0], '\0');
}


// The cache budget for one test, restored after it.
struct Budget {
    // Initialised before the constructor's body overwrites the budget, so it holds the earlier
    // value. Objects must be destroyed in reverse order of creation, as scopes do.
    unsigned long was = CacheObject::tab.budget;
    explicit Budget(unsigned long bytes) { CacheObject::tab.budget = bytes; }
    ~Budget() { CacheObject::tab.budget = was; }
};

// What a header declares is weighed before anything is decoded: a picture
// whose decode would need more than the memory the preferences give (and
// never less than any camera's picture needs) is refused at open, and the
// reason names its size.
TEST(JpegReader, DeclaredSizeAgainstTheDecodeBound)
{
    const std::string rgb = jt::make_jpeg(jt::gradient(32, 32, 3), 32, 32, 3);
    const std::string prog = jt::make_jpeg(jt::gradient(32, 32, 3), 32, 32, 3, 90, JCS_RGB, {}, jt::progressive);
    const std::string ink = jt::make_jpeg(jt::gradient(32, 32, 4), 32, 32, 4, 90, JCS_CMYK, {}, jt::progressive);
    const unsigned long MiB = 1ul << 20;
    // Progressive files make libjpeg hold the coefficients of the whole picture, so they appear
    // next to baseline ones. The large sizes are only declared; the data behind them is that of a
    // 32 by 32 picture.
    const struct {
        const char* what;
        const std::string& bytes;
        int w, h;
        unsigned long budget;
        bool opens;
    } cases[] = {
        {"progressive, as the loader's test file", prog, 64250, 64250, 128 * MiB, false},
        {"progressive, as the damaged-file suite's", prog, 49157, 27397, 128 * MiB, false},
        {"baseline", rgb, 64250, 64250, 128 * MiB, false},
        {"baseline beyond a large budget", rgb, 64250, 64250, 8192 * MiB, false},
        {"a 24-megapixel progressive camera picture", prog, 6000, 4000, 128 * MiB, true},
        {"a 24-megapixel progressive CMYK picture", ink, 6000, 4000, 128 * MiB, true},
        {"a 50-megapixel baseline camera picture", rgb, 8688, 5792, 0, true},
        {"progressive within a budget raised for it", prog, 49157, 27397, 16384 * MiB, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the file is opened, since the size is weighed there, and still in force when
        // the expected message asks for PdecodeBound().
        Budget budget(c.budget);
        bvtest::TempFile f(".jpg", jt::declaring(c.bytes, c.w, c.h));
        Opened o(f);
        ASSERT_NE(o.r, nullptr);
        EXPECT_EQ(o.r->xres, c.w);
        EXPECT_EQ(o.r->yres, c.h);
        if (c.opens) {
            EXPECT_EQ(o.r->errcode, 0) << o.r->errmsg;
            continue;
        }
        EXPECT_EQ(o.r->errcode, IREmemory);
        const std::string said = "the picture declares " + std::to_string(c.w) + " x " + std::to_string(c.h) +
                                 " pixels, more than " + std::to_string(PdecodeBound() >> 20) +
                                 " MB of memory can decode";
        EXPECT_EQ(o.r->errmsg, said);
        // nothing is decoded after the refusal
        std::vector<uchar> px(64 * 3);
        _ImgReadBuf rb = request(ICS_sRGB, 0, 0, 64, 8, 8, px.data());
        EXPECT_NE(JRreadRec(o.r, &rb), 0);
    }
    // With no budget the bound falls back to its floor, which is also what lets the 50-megapixel
    // case open with a budget of 0.
    Budget none(0);
    EXPECT_EQ(PdecodeBound(), static_cast<unsigned long>(PIR_DECODE_FLOOR_MB) * MiB);
}

// libjpeg's message reaches the person with the class of fault it is.
TEST(JpegReader, LibjpegErrorsKeepTheirMessage)
{
    const std::string prog = jt::make_jpeg(jt::gradient(64, 48, 3), 64, 48, 3, 90, JCS_RGB, {}, jt::progressive);
    const std::string rgb = rgb_file(64, 48);
    struct Case {
        const char* what;
        // A copy and not a reference, because bad is rewritten for each case.
        std::string bytes;
        bool atOpen;
        int code;
        const char* text;
    };
    std::vector<Case> cases;
    std::string bad = prog; // a table between two scans
    // The last table lies after the first scan, so the header reads cleanly and the error waits
    // for JRreadRec. Offset 4 skips the marker and the length. 99 is 0x63, whose 0x10 bit is
    // clear, so libjpeg reports the number unchanged.
    bad[bad.rfind("\xFF\xC4") + 4] = 99;
    cases.push_back({"progressive, a later table", bad, false, IREformat, "Bogus DHT index 99"});
    bad = rgb;
    // The first table is met while the header is read, so the same damage already shows at open.
    bad[bad.find("\xFF\xC4") + 4] = 99;
    cases.push_back({"baseline, the first table", bad, true, IREformat, "Bogus DHT index 99"});
    bad = rgb;
    bad[bad.find("\xFF\xDB") + 4] = 7;
    cases.push_back({"a quantization table", bad, true, IREformat, "Bogus DQT index 7"});
    bad = rgb;
    bad[bad.find("\xFF\xC0") + 1] = '\xC3';
    cases.push_back({"a lossless frame", bad, true, IREunsupported, "Unsupported JPEG process: SOF type 0xc3"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bvtest::TempFile f(".jpg", c.bytes);
        Opened o(f);
        ASSERT_NE(o.r, nullptr);
        if (!c.atOpen) {
            EXPECT_EQ(o.r->errcode, 0) << o.r->errmsg;
            std::vector<uchar> px(64 * 48 * 3);
            _ImgReadBuf rb = request(ICS_sRGB, 0, 0, 64, 48, 1, px.data());
            // The code comes back from the read and also stays in the reader, where the checks
            // below find it for both kinds of case.
            EXPECT_EQ(JRreadRec(o.r, &rb), c.code);
        }
        EXPECT_EQ(o.r->errcode, c.code);
        EXPECT_STREQ(o.r->errmsg, c.text);
        char text[IR_ERRLEN + 32];
        PreaderErrText(o.r, text, sizeof text);
        EXPECT_EQ(std::string(text), std::string(IREMsg[c.code]) + ": " + c.text);
    }
}

TEST(JpegReader, InterfaceRecord)
{
    // The suffixes form one dot-separated string that is compared whole, so adding or reordering
    // one has to be matched here.
    EXPECT_STREQ(IRInterfaceJPEG.suffixes, "JPEG.jpg.jfif.jff.jiff");
    EXPECT_EQ(IRInterfaceJPEG.open, JRopen);
    EXPECT_EQ(IRInterfaceJPEG.seekFrame, nullptr);
    EXPECT_EQ(IRInterfaceJPEG.toneMapping, nullptr);
}

} // namespace
