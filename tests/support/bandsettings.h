// Band-decode settings for a test: any picture size takes the band path,
// with the default band height and workers, and whatever was set before
// is put back afterwards, a failing worker included.
#ifndef BV_TEST_BANDSETTINGS_H
#define BV_TEST_BANDSETTINGS_H

#include <cstddef>

#include "jpegbands.h"

namespace bvtest {

class BandSettings {
public:
    BandSettings()
        : pixels(jpeg_bands_min_pixels(0)), rows(jpeg_bands_rows(0)), workers(jpeg_bands_workers(-1))
    {
    }
    ~BandSettings()
    {
        jpeg_bands_min_pixels(pixels);
        jpeg_bands_rows(rows);
        jpeg_bands_workers(workers);
        jpeg_bands_fail_worker(-1);
    }
    BandSettings(const BandSettings&) = delete;
    BandSettings& operator=(const BandSettings&) = delete;

private:
    size_t pixels;
    int rows, workers;
};

} // namespace bvtest

#endif
