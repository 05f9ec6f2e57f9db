/*
 * Encodes small pictures to a JPEG string, decodes them back, and checks the outcome for whole,
 * long, empty and halved input. Other tests bypass decoding and call the error record's functions
 * directly, or drive libjpeg's compressor into a stream that refuses bytes. Message text lands in
 * jpeg_error_buffer, which the tests share, so each one produces or plants its own text before
 * comparing. The last test swaps one input stream for another on a single decompressor.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <streambuf>

#include <jerror.h>

#include "jpeg_testutil.h"
#include "jstreamsrc.h"

namespace {

TEST(JpegStream, RoundTripThroughStreams)
{
    // Neither side is a multiple of 8 (37 = 4*8 + 5, 23 = 2*8 + 7), so the edge blocks are only
    // partly covered by picture.
    std::string bytes = jt::make_jpeg(jt::gradient(37, 23, 3), 37, 23, 3);
    ASSERT_GT(bytes.size(), 100u);
    // The cast matters where char is signed: 0xFF would otherwise compare as -1.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xD8);
    jt::Decoded d = jt::decode(bytes);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.w, 37);
    EXPECT_EQ(d.h, 23);
    EXPECT_EQ(d.comps, 3);
}

TEST(JpegStream, LargeFileCrossesManyBlocks)
{
    std::vector<unsigned char> px(300 * 200 * 3);
    unsigned s = 7;
    // Unsigned arithmetic wraps, so the sequence is the same on every run. Such noise hardly
    // compresses, which keeps the file above the three blocks of 4096 asserted below.
    for (auto& p : px)
        p = static_cast<unsigned char>((s = s * 1103515245u + 12345u) >> 24);
    std::string bytes = jt::make_jpeg(px, 300, 200, 3, 100);
    ASSERT_GT(bytes.size(), 3u * 4096);
    jt::Decoded d = jt::decode(bytes);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.w, 300);
}

TEST(JpegStream, EmptyInputFails)
{
    jt::Decoded d = jt::decode(std::string());
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.msg_code, JERR_INPUT_EMPTY);
    EXPECT_STREQ(jpeg_error_buffer, "Empty input file");
}

TEST(JpegStream, TruncatedFileDecodesWithWarning)
{
    std::string bytes = jt::make_jpeg(jt::gradient(64, 64, 3), 64, 64, 3);
    // The headers sit at the front and survive; the rest of the scan and the end marker are lost.
    // The decode must still report the full height.
    bytes.resize(bytes.size() / 2);
    jt::Decoded d = jt::decode(bytes);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.h, 64);
    EXPECT_STREQ(jpeg_error_buffer, "Premature end of JPEG file");
}

// A decompressor only as far as its error record, for driving warnings.
struct WarnRig {
    jpeg_decompress_struct ci;
    jpeg_error_mgr jerr;
    WarnRig()
    {
        // jpeg_create_decompress is not called, so zeroing gives the fields that emit_message may
        // look at a defined value.
        std::memset(&ci, 0, sizeof ci);
        ci.err = jpeg_stream_error(&jerr);
    }
    void warn(int code, int p1 = 0)
    {
        jerr.msg_code = code;
        // The two integers fill the placeholders of the extraneous-data message: the byte count,
        // then the marker in hex. Level -1 is libjpeg's level for corrupt-data warnings.
        jerr.msg_parm.i[0] = p1;
        jerr.msg_parm.i[1] = 0xd9;
        (*jerr.emit_message)(reinterpret_cast<j_common_ptr>(&ci), -1);
    }
};

TEST(JpegStream, FatalWarningKeepsItsText)
{
    WarnRig rig;
    rig.warn(JWRN_HUFF_BAD_CODE);
    EXPECT_STREQ(jpeg_error_buffer, "Corrupt JPEG data: bad Huffman code");
    // A different warning afterwards must not displace the first text.
    rig.warn(JWRN_EXTRANEOUS_DATA, 5);
    EXPECT_STREQ(jpeg_error_buffer, "Corrupt JPEG data: bad Huffman code");
}

TEST(JpegStream, ThirteenWarningsReplaceTheText)
{
    WarnRig rig;
    for (int i = 1; i <= 13; i++) {
        rig.warn(JWRN_EXTRANEOUS_DATA, i);
        char want[100];
        snprintf(want, sizeof want, "Corrupt JPEG data: %d extraneous bytes before marker 0x%02x",
                 i, 0xd9);
        EXPECT_STREQ(jpeg_error_buffer, want) << i;
    }
    EXPECT_EQ(rig.jerr.num_warnings, 13);
    // The fourteenth warning changes neither the text, which still says 13, nor the count.
    rig.warn(JWRN_EXTRANEOUS_DATA, 14);
    EXPECT_NE(std::strstr(jpeg_error_buffer, " 13 extraneous"), nullptr);
    EXPECT_EQ(rig.jerr.num_warnings, 13);
}

TEST(JpegStream, TraceMessagesStaySilent)
{
    WarnRig rig;
    // A planted text shows whether a trace message, which has a level of 0 or more, touches the
    // buffer.
    std::strcpy(jpeg_error_buffer, "unchanged");
    rig.jerr.msg_code = JTRC_EOI;
    (*rig.jerr.emit_message)(reinterpret_cast<j_common_ptr>(&rig.ci), 1);
    EXPECT_STREQ(jpeg_error_buffer, "unchanged");
}

// A stream buffer that fails every write.
struct FailBuf : std::streambuf {
    // Both write paths report failure, so a write through the ostream comes up short and sets its
    // bad state.
    int overflow(int) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(JpegStream, BadOutputStreamIsAnErrorExit)
{
    // Static storage keeps these objects defined after the longjmp; automatic variables changed
    // since setjmp would be indeterminate.
    static jpeg_compress_struct ci;
    static jpeg_error_mgr jerr;
    static jumper_struct jump;
    FailBuf fb;
    std::ostream out(&fb);
    ci.err = jpeg_stream_error(&jerr);
    ci.client_data = &jump;
    // The first pass returns 0 and runs the compressor; the error exit comes back here with a
    // nonzero value. client_data is set beforehand because the exit finds the jump buffer through
    // it, and jpeg_create_compress preserves it.
    if (setjmp(jump.env) == 0) {
        jpeg_create_compress(&ci);
        jpeg_stream_dest(&ci, out);
        ci.image_width = 8;
        ci.image_height = 8;
        ci.input_components = 1;
        ci.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults(&ci);
        jpeg_start_compress(&ci, TRUE);
        unsigned char row[8] = {};
        for (int y = 0; y < 8; y++) {
            JSAMPROW r = row;
            jpeg_write_scanlines(&ci, &r, 1);
        }
        jpeg_finish_compress(&ci);
        ADD_FAILURE() << "no error exit";
    } else {
        EXPECT_EQ(jerr.msg_code, JERR_FILE_WRITE);
    }
    jpeg_destroy_compress(&ci);
}

TEST(JpegStream, SecondInstallReusesManager)
{
    static jpeg_decompress_struct ci;
    static jpeg_error_mgr jerr;
    ci.err = jpeg_stream_error(&jerr);
    jpeg_create_decompress(&ci);
    std::istringstream a("x"), b("y");
    jpeg_stream_src(&ci, a);
    // The second install must keep this same manager and leave no buffered bytes from the first
    // stream.
    jpeg_source_mgr* first = ci.src;
    jpeg_stream_src(&ci, b);
    EXPECT_EQ(ci.src, first);
    EXPECT_EQ(ci.src->bytes_in_buffer, 0u);
    jpeg_destroy_decompress(&ci);
}

} // namespace
