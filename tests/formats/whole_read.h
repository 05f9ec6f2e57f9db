// A whole JPEG picture read in one request, as the band decoders see it:
// the frame (filled with a pattern first, so that rows a read leaves alone
// show), the outcome and message, and the generator's next draws; and the
// same read with every decode kept serial, to set it against.
#ifndef BV_TEST_WHOLE_READ_H
#define BV_TEST_WHOLE_READ_H

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jpegbands.h"
#include "jrandom.h"
#include "readjpeg.h"

namespace jw {

struct Outcome {
    int code = -1;
    std::string message;
    std::vector<unsigned char> frame;
    int draws[3] = {0, 0, 0};
};

// Grey or sRGB, the generator seeded with `seed` first.
inline Outcome read_whole(const std::string& path, bool grey, unsigned seed)
{
    jr_srand(seed);
    Outcome o;
    _ImgReader* r = JRopen(path.c_str());
    if (r == nullptr)
        return o;
    const _ImgColorSpace cs = grey ? ICS_Y8 : ICS_sRGB;
    o.frame.resize(static_cast<size_t>(r->xres) * r->yres * ImgPixelSize(&cs));
    for (size_t i = 0; i < o.frame.size(); i++)
        o.frame[i] = static_cast<unsigned char>(i * 97 + 11);
    _ImgReadBuf rb;
    rb.cs = cs;
    rb.rect = _ImgRect{0, r->xres, 0, r->yres};
    rb.subsample = 1;
    rb.buf = o.frame.data();
    o.code = JRreadRec(r, &rb);
    o.message = o.code != 0 ? r->errmsg : "";
    if (rb.buf != o.frame.data()) {
        free(rb.buf);
        o.code = -2;
    }
    JRclose(r);
    for (int& d : o.draws)
        d = jr_rand();
    return o;
}

inline Outcome serial(const std::string& path, bool grey, unsigned seed)
{
    const int was = jpeg_bands_workers(0);
    Outcome o = read_whole(path, grey, seed);
    jpeg_bands_workers(was);
    return o;
}

inline void expect_same(const Outcome& got, const Outcome& want)
{
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.message, want.message);
    EXPECT_TRUE(got.frame == want.frame);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(got.draws[i], want.draws[i]);
}

} // namespace jw

#endif
