// Runs a test's body at each register width of the floating-point IDCT.
#ifndef BV_TEST_IDCT_WIDTHS_H
#define BV_TEST_IDCT_WIDTHS_H

#include <cstdio>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "jsfidctflt.h"

// body(wide) at 128 bits, then at 256 bits where the processor has AVX2,
// each named in the failures' trace. The wide routine is back in use
// afterwards, as the program runs, even when the body stopped early on a
// failed assertion.
template <class Body> void AtEachIdctWidth(Body body)
{
    for (bool wide : {false, true}) {
        if (jpeg_sf_idct_wide(wide) != wide)
            continue;
        SCOPED_TRACE(wide ? "256-bit" : "128-bit");
        body(wide);
    }
    jpeg_sf_idct_wide(true);
}

#endif
