/*
 * Builds small Exif blocks in memory and checks how GetExifThumbnail decodes the JPEG inside them.
 * MakeJpeg encodes a colour gradient, Block wraps the bytes in a TIFF structure, and Thumb opens
 * that through TIFFin and asks for the picture. One test checks the scaled size, the other that
 * damaged data and an unsuitable colour space are refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "exif.h"
#include "formats/tiff_builder.h"

namespace {

std::vector<uint8_t> MakeJpeg(int w, int h)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(w * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            row[3 * x] = (unsigned char)(x * 255 / w);
            row[3 * x + 1] = (unsigned char)(y * 255 / h);
            row[3 * x + 2] = 128;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The compressor allocated mem and set size, and both are final only after
    // jpeg_finish_compress, so the copy comes after it and before free.
    std::vector<uint8_t> out(mem, mem + size);
    free(mem);
    return out;
}

} // namespace

class ExifThumb : public ::testing::Test {
protected:
    std::vector<uint8_t> Block(const std::vector<uint8_t>& jpeg)
    {
        TiffBuilder tb;
        int d0 = tb.AddIfd();
        // The first directory gets a token entry because the thumbnail entries belong in the
        // second, where 513 points at the JPEG bytes and 514 gives their length.
        tb.Shorts(d0, 256, {1});
        int d1 = tb.AddIfd();
        tb.Shorts(d1, 259, {6});
        tb.BlobOffset(d1, 513, jpeg);
        tb.Longs(d1, 514, {(uint32_t)jpeg.size()});
        return tb.Build();
    }
    bool Thumb(const std::vector<uint8_t>& bytes, _ImgStruct* img)
    {
        TIFFin fin((const char*)bytes.data(), (int)bytes.size());
        return GetExifThumbnail(img, &fin);
    }
};

TEST_F(ExifThumb, ScalesToRequest)
{
    std::vector<uint8_t> block = Block(MakeJpeg(160, 120));
    struct Case { int reqx, reqy, wantx, wanty; };
    // Wanted sizes are 160x120 divided by 1, 2 or 8. For {100, 20} the height needs a factor of at
    // least 6, and the result is an eighth, 20x15, not an exact fit of 26x20.
    const Case cases[] = {{80, 80, 80, 60}, {0, 0, 160, 120}, {20, 100, 20, 15}, {100, 20, 20, 15}, {100, 70, 80, 60}};
    for (const Case& c : cases) {
        _ImgStruct img = {c.reqx, c.reqy, &ICS_sRGB, 0, nullptr, nullptr};
        ASSERT_TRUE(Thumb(block, &img));
        EXPECT_EQ(img.xres, c.wantx);
        EXPECT_EQ(img.yres, c.wanty);
        ASSERT_NE(img.img, nullptr);
        EXPECT_NEAR(img.img[0], 0, 8);
        PfreeImage(&img);
    }
}

TEST_F(ExifThumb, BadThumbnails)
{
    std::vector<uint8_t> jpeg = MakeJpeg(32, 24);
    std::vector<uint8_t> corrupt = jpeg;
    // The first 20 bytes stay intact, so the data still starts like a JPEG and the failure has to
    // come from decoding what follows.
    for (size_t i = 20; i < corrupt.size(); ++i)
        corrupt[i] = (uint8_t)(i * 7);
    std::vector<uint8_t> block = Block(jpeg);
    block.resize(block.size() - 10); // length runs past the data
    std::vector<uint8_t> gray(1, 0);
    for (const std::vector<uint8_t>& bytes : {Block(corrupt), block, Block(gray)}) {
        _ImgStruct img = {0, 0, &ICS_sRGB, 0, nullptr, nullptr};
        EXPECT_FALSE(Thumb(bytes, &img));
        EXPECT_EQ(img.img, nullptr);
    }
    // A colour space other than 8-bit RGB is refused.
    _ImgStruct img = {0, 0, &ICS_Y, 0, nullptr, nullptr};
    EXPECT_FALSE(Thumb(Block(jpeg), &img));
}
