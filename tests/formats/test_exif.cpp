/*
 * Checks how picture metadata is read from TIFF blocks built in memory, without sample files. Most
 * tests fill an ExifBlock, whose directories are created and linked on first use, and pass it to
 * Map, which serialises it, runs GetExifInfo from default values and returns the filled info with
 * the call's result. They then compare values and, above all, the IIF flags, since a flag tells a
 * value that was read from one that was refused or absent. The colour space tests give their bytes
 * to GetExifCS instead, and parseDescription and dateOK are called directly on text. Tables of
 * cases put the accepted and the refused inputs side by side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "exif.h"
#include "quorvex.h"
#include "formats/tiff_builder.h"

namespace {

// IFD0 with optional EXIF and GPS directories.
struct ExifBlock {
    TiffBuilder tb;
    // Directory numbers from the builder; -1 means not created yet, which is what Exif() and Gps()
    // test for. A block that never calls them stays a plain IFD0.
    int ifd0, exif = -1, gps = -1;
    // Link takes this value when a directory is first asked for, so a test that wants another type
    // must set it before calling Exif() or Gps().
    uint16_t offsetType = 4; // of the EXIF and GPS offsets
    explicit ExifBlock(bool le = true) : tb(le) { ifd0 = tb.AddIfd(); }
    // Creates and links the directory on the first call and afterwards returns the same number.
    // The link goes into IFD0 at that moment, so IFD0 entries with lower tags belong before the
    // first call.
    int Exif()
    {
        if (exif < 0) {
            exif = tb.AddIfd(false);
            tb.Link(ifd0, 34665, exif, offsetType);
        }
        return exif;
    }
    int Gps()
    {
        if (gps < 0) {
            // Linking the EXIF directory first keeps 34665 ahead of 34853 in IFD0. It also means a
            // block with a GPS directory has an EXIF directory too, if only an empty one;
            // GpsWithoutExifDirectory builds its block by hand for that reason.
            Exif();
            gps = tb.AddIfd(false);
            tb.Link(ifd0, 34853, gps, offsetType);
        }
        return gps;
    }
};

// What one read gave: the filled info and the return value of GetExifInfo. The tests expect 1 when
// both an EXIF and a GPS directory were reached, and 0 when either is missing or its offset is
// unusable.
struct Mapped {
    _ImgInfo info;
    int result;
};

// Entries must be added in tag order, as in real files; Build keeps them.
Mapped Map(ExifBlock& b)
{
    // Declared before fin, so the buffer outlives the reader that was pointed at it.
    std::vector<uint8_t> bytes = b.tb.Build();
    TIFFin fin;
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns Mapped.
    EXPECT_TRUE(fin.UseBuffer((const char*)bytes.data(), (int)bytes.size()));
    Mapped m;
    // Each read starts from the defaults, so nothing carries over between cases and a flag the
    // defaults lack must come from the call below.
    m.info = defImgInfo;
    m.result = GetExifInfo(&m.info, &fin);
    return m;
}

} // namespace

// With no EXIF directory the result is 0, yet what IFD0 holds is still kept. The density is given
// per centimetre (unit 3): 2835 / 100 = 28.35, times 2.54 is 72.009 per inch.
TEST(Exif, Ifd0OnlyStopsEarly)
{
    ExifBlock b;
    b.tb.Ascii(b.ifd0, 271, "Canon");
    b.tb.Ascii(b.ifd0, 272, "EOS 5D");
    b.tb.Rationals(b.ifd0, 282, {2835, 100});
    b.tb.Shorts(b.ifd0, 296, {3});
    b.tb.Ascii(b.ifd0, 306, "2010:05:06 07:08:09");
    Mapped m = Map(b);
    EXPECT_EQ(m.result, 0);
    EXPECT_STREQ(m.info.make, "Canon");
    EXPECT_STREQ(m.info.model, "EOS 5D");
    EXPECT_STREQ(m.info.version, "v.0");
    EXPECT_STREQ(m.info.capdate, "2010:05:06 07:08:09");
    EXPECT_NEAR(m.info.xdensity, 72.009, 1e-3);
    // The whole flag word is compared, so one flag too many fails as well. IIFsourceunsaid belongs
    // here because no FileSource names the kind of source.
    EXPECT_EQ(m.info.flags, (uint64_t)(IIFsource | IIFcapdate | IIFxdensity | IIFsourceunsaid));
}

// Blanks around a text are dropped, and a text of blanks alone reads as empty: the model becomes
// "" while the make still counts as a source.
TEST(Exif, MakeWithoutModel)
{
    ExifBlock b;
    b.tb.Ascii(b.ifd0, 271, "Canon");
    b.tb.Ascii(b.ifd0, 272, "  ");
    b.tb.Ascii(b.ifd0, 305, " dcraw 9.28 ");
    // Month 13 does not exist, so the date must leave IIFcapdate unset without disturbing the
    // texts around it.
    b.tb.Ascii(b.ifd0, 306, "2010:13:06 07:08:09");
    b.tb.Ascii(b.ifd0, 315, " Jane ");
    Mapped m = Map(b);
    EXPECT_TRUE(m.info.flags & IIFsource);
    EXPECT_STREQ(m.info.make, "Canon");
    EXPECT_STREQ(m.info.model, "");
    EXPECT_STREQ(m.info.version, "dcraw 9.28");
    EXPECT_FALSE(m.info.flags & IIFcapdate);
    EXPECT_STREQ(m.info.owner, "Jane");
    EXPECT_TRUE(m.info.flags & IIFowner);
}

// Make, model or software is enough by itself to set IIFsource. Empty or blank texts are not: the
// row with " " for both make and software ends like the row with no tags at all.
TEST(Exif, EachSourceTextCountsAlone)
{
    struct Case {
        const char *make, *model, *software; // nullptr: absent
        bool source;
        const char* version;
    };
    const Case cases[] = {
        {"FLIR", "", nullptr, true, "v.0"},
        {nullptr, "X100", nullptr, true, "v.0"},
        {nullptr, nullptr, "GIMP 2.10", true, "GIMP 2.10"},
        {" ", nullptr, " ", false, "v.0"},
        {nullptr, nullptr, nullptr, false, "v.0"},
    };
    for (const Case& c : cases) {
        ExifBlock b;
        if (c.make)
            b.tb.Ascii(b.ifd0, 271, c.make);
        if (c.model)
            b.tb.Ascii(b.ifd0, 272, c.model);
        if (c.software)
            b.tb.Ascii(b.ifd0, 305, c.software);
        Mapped m = Map(b);
        EXPECT_EQ((m.info.flags & IIFsource) != 0, c.source) << c.version;
        EXPECT_STREQ(m.info.version, c.version);
    }
}

// FileSource names the class; without it the camera is only a stand-in.
TEST(Exif, SourceClassOnlyWhenTheFileNamesIt)
{
    const struct {
        const char* why;
        int value; // -1: no FileSource
        uint16_t type;
        bool said;
        int source;
    } cases[] = {
        {"no FileSource", -1, 7, false, IISdigicam},
        {"a digital camera", 3, 7, true, IISdigicam},
        {"a film scanner", 1, 7, true, IISfilm},
        {"a print scanner", 2, 7, true, IISscanner},
        {"as a BYTE", 3, 1, true, IISdigicam},
        {"a value EXIF does not know", 9, 7, false, IISdigicam},
        {"as ASCII", 3, 2, false, IISdigicam},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ExifBlock b;
        b.tb.Ascii(b.ifd0, 271, "Canon");
        const int e = b.Exif();
        // An unrelated value, so that the EXIF directory is not empty in the row without
        // FileSource.
        b.tb.Rationals(e, 33437, {28, 10});
        if (c.value >= 0)
            b.tb.Bytes(e, 41728, {(uint8_t)c.value}, c.type);
        Mapped m = Map(b);
        // The flag is inverted: it is set when the class was not named. The source field alone
        // cannot show this, as it is IISdigicam both for a stated 3 and for a missing, unknown or
        // ASCII value.
        EXPECT_EQ((m.info.flags & IIFsourceunsaid) == 0, c.said);
        EXPECT_EQ(m.info.source, c.source);
        EXPECT_TRUE(m.info.flags & IIFsource);
    }
}

// An exposure time is used when plausible, otherwise the APEX shutter value v, which gives 2^-v
// seconds. 1/8000 is taken as it stands; 1/100000 is refused, and a shutter value of -1 beside it
// then gives 2^1 = 2 s. A shutter value of 7 gives 1/128 s, while 20 gives about a millionth of a
// second and is refused too.
TEST(Exif, ExposureChoices)
{
    struct Case {
        std::vector<uint32_t> exptime; // empty: absent
        int shutter[2];                // SRATIONAL, {0,0}: absent
        double want;                   // 0: not set
    };
    const Case cases[] = {
        {{1, 8000}, {0, 0}, 1.25e-4},
        {{1, 100000}, {0, 0}, 0},
        {{1, 100000}, {-1, 1}, 2.0},
        {{}, {7, 1}, 1.0 / 128},
        {{}, {20, 1}, 0},
    };
    for (const Case& c : cases) {
        ExifBlock b;
        int e = b.Exif();
        if (!c.exptime.empty())
            b.tb.Rationals(e, 33434, c.exptime);
        // A denominator of 0 marks the tag as absent in this table. The casts keep the bit
        // pattern, so -1 is stored as 0xFFFFFFFF and read back as -1 through the signed type 10.
        if (c.shutter[1] != 0)
            b.tb.Rationals(e, 37377, {(uint32_t)c.shutter[0], (uint32_t)c.shutter[1]}, 10);
        Mapped m = Map(b);
        if (c.want == 0) {
            EXPECT_FALSE(m.info.flags & IIFexptime);
        } else {
            EXPECT_TRUE(m.info.flags & IIFexptime);
            // The tolerance is relative, because the expected times run from 1.25e-4 to 2 seconds
            // and a fixed one would be far too loose for the short end.
            EXPECT_NEAR(m.info.exptime, c.want, c.want * 1e-5);
        }
    }
}

// A camera that knew no exposure writes 0 (0/10000 in one maker's files)
// and an APEX shutter value of 0 beside it; neither is one second.
TEST(Exif, DamagedExposureIsNoValue)
{
    struct Case {
        const char* why;
        std::vector<uint32_t> exptime; // empty: absent
        std::vector<uint32_t> shutter; // SRATIONAL; empty: absent
        double want;                   // 0: not set
    };
    // A shutter value of 0 means 2^0 = 1 s only when it stands alone; next to an exposure of
    // 0/10000 it is taken as unknown. A nonzero one still rescues the damaged exposure: 664/100
    // gives 2^-6.64, about 0.01 s.
    const Case cases[] = {
        {"0/10000 beside a zero shutter value", {0, 10000}, {0, 1}, 0},
        {"0/10000 beside an undefined shutter value", {0, 10000}, {0, 0}, 0},
        {"an undefined shutter value alone", {}, {0, 0}, 0},
        {"an undefined exposure", {1, 0}, {}, 0},
        {"0/10000 beside a real shutter value", {0, 10000}, {664, 100}, std::pow(0.5, 6.64)},
        {"a shutter value of 0 alone: one second", {}, {0, 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ExifBlock b;
        int e = b.Exif();
        if (!c.exptime.empty())
            b.tb.Rationals(e, 33434, c.exptime);
        // Absence is an empty vector here, not a zero denominator as in ExposureChoices, since {0,
        // 0} is itself one of the values under test.
        if (!c.shutter.empty())
            b.tb.Rationals(e, 37377, c.shutter, 10);
        Mapped m = Map(b);
        EXPECT_EQ((m.info.flags & IIFexptime) != 0, c.want != 0) << m.info.exptime;
        if (c.want != 0) {
            EXPECT_NEAR(m.info.exptime, c.want, c.want * 1e-5);
        }
    }
}

// Zeros and undefined rationals where a lens value belongs are no value
// (and give no luminance factor).
TEST(Exif, DamagedLensValuesAreNoValue)
{
    const struct {
        const char* why;
        uint16_t tag;
        std::vector<uint32_t> value;
        uint64_t flag;
    } cases[] = {
        {"FNumber 0/0", 33437, {0, 0}, IIFaperture},
        {"FNumber 0/1", 33437, {0, 1}, IIFaperture},
        {"ApertureValue 0/0", 37378, {0, 0}, IIFaperture},
        {"FocalLength 0/1", 37386, {0, 1}, IIFfocallen},
        {"FocalLength 0/0", 37386, {0, 0}, IIFfocallen},
        {"ExposureIndex 0/0", 41493, {0, 0}, IIFasa},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ExifBlock b;
        int e = b.Exif();
        b.tb.Rationals(e, 33434, {1, 125});
        // The other exposure values are sound, and the one under test is left out here and in the
        // next step, so the damaged tag is the only possible source of the flag that must stay
        // unset.
        if (c.flag != IIFaperture)
            b.tb.Rationals(e, 33437, {4, 1});
        if (c.flag != IIFasa)
            b.tb.Shorts(e, 34855, {100});
        b.tb.Rationals(e, c.tag, c.value);
        Mapped m = Map(b);
        EXPECT_FALSE(m.info.flags & c.flag);
        // The luminance factor needs the aperture. Exposure time and ISO speed are both present in
        // these rows, so only the missing aperture can hold it back.
        if (c.flag == IIFaperture) {
            EXPECT_FALSE(m.info.flags & IIFstonits);
        }
    }
}

// An APEX aperture value v stands for an f-number of 2^(v/2): 5 gives 2^2.5 = 5.657. By the same
// formula 0 would be f/1, but it is treated as not recorded.
TEST(Exif, ApertureValue)
{
    for (uint32_t v : {5u, 0u}) {
        ExifBlock b;
        b.tb.Rationals(b.Exif(), 37378, {v, 1});
        Mapped m = Map(b);
        if (v == 5) {
            EXPECT_NEAR(m.info.aperture, 5.657, 1e-3);
            EXPECT_TRUE(m.info.flags & IIFaperture);
        } else {
            EXPECT_FALSE(m.info.flags & IIFaperture);
        }
    }
}

// The sensor width comes from pixels and focal plane resolution: 2000 pixels at 5000 per inch are
// 0.4 inch, or 10.16 mm. Behind a 10 mm lens the angle is 2 atan(5.08 / 10) = 53.86 degrees.
TEST(Exif, ViewAngleFromFocalPlane)
{
    ExifBlock b;
    int e = b.Exif();
    b.tb.Rationals(e, 37386, {10, 1});
    b.tb.Longs(e, 40962, {2000});
    b.tb.Rationals(e, 41486, {5000, 1});
    b.tb.Shorts(e, 41488, {2});
    Mapped m = Map(b);
    EXPECT_EQ(m.result, 0);
    EXPECT_NEAR(m.info.xangle, 53.86, 0.01);
    EXPECT_TRUE(m.info.flags & IIFxangle);
    EXPECT_NEAR(m.info.focallen, 10, 1e-6);
}

// A camera 1280 pixels wide with 266.67 pixels a millimetre has a sensor
// 4.8 mm wide: behind a 3.98 mm lens, 2 atan(2.4 / 3.98) is 62.19 degrees,
// whichever unit the focal plane resolution is given in.
TEST(Exif, ViewAngleByFocalPlaneUnit)
{
    const struct {
        const char* why;
        uint32_t unit, num, den;
    } cases[] = {
        {"inch", 2, 677342, 100},
        {"centimetre", 3, 266670, 100},
        {"millimetre", 4, 26667, 100},
        {"micrometre", 5, 26667, 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ExifBlock b;
        int e = b.Exif();
        b.tb.Rationals(e, 37386, {398, 100});
        b.tb.Longs(e, 40962, {1280});
        b.tb.Rationals(e, 41486, {c.num, c.den});
        b.tb.Shorts(e, 41488, {c.unit});
        Mapped m = Map(b);
        EXPECT_TRUE(m.info.flags & IIFxangle);
        EXPECT_NEAR(m.info.xangle, 62.19, 0.01);
    }
}

// TIFF's ResolutionUnit knows inches and centimetres only (exiftool reads
// 4 as unknown): millimetres and micrometres are the focal plane's alone.
TEST(Exif, ImageResolutionUnitsAreTiffs)
{
    const struct {
        uint32_t unit;
        float want; // pixels per inch
    } cases[] = {{2, 300}, {3, 762}, {4, 300}, {5, 300}, {9, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        ExifBlock b;
        b.tb.Rationals(b.ifd0, 282, {300, 1});
        b.tb.Shorts(b.ifd0, 296, {c.unit});
        Mapped m = Map(b);
        EXPECT_NEAR(m.info.xdensity, c.want, 1e-3);
    }
}

// EXIF marks an infinite subject distance by a numerator of 0xFFFFFFFF and
// an unknown one by 0; exiftool writes "inf" as 1/0.
TEST(Exif, SubjectDistance)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* why;
        uint16_t type;
        std::vector<uint32_t> value;
        float want; // 0: none
    } cases[] = {
        {"metres", 5, {350, 100}, 3.5f},
        {"infinity", 5, {0xFFFFFFFFu, 1}, inf},
        {"infinity at another scale", 5, {0xFFFFFFFFu, 1000}, inf},
        {"infinity as exiftool writes it", 5, {1, 0}, inf},
        {"unknown", 5, {0, 1}, 0},
        {"undefined", 5, {0, 0}, 0},
        {"a whole number of metres, not a rational", 3, {12}, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ExifBlock b;
        int e = b.Exif();
        if (c.type == 5)
            b.tb.Rationals(e, 37382, c.value);
        else
            b.tb.Shorts(e, 37382, c.value);
        b.tb.Shorts(e, 37384, {1}); // the walk goes on after the distance
        Mapped m = Map(b);
        // Checked before the distance and in every row, so that an infinite, unknown or undefined
        // distance is shown not to end the reading of later entries.
        EXPECT_EQ(m.info.whitebal, 1);
        if (c.want == 0) {
            EXPECT_FALSE(m.info.flags & IIFfocus);
            continue;
        }
        EXPECT_TRUE(m.info.flags & IIFfocus);
        // Exact comparison is fine: 3.5 and 12 have exact float values, and infinity equals
        // itself.
        EXPECT_EQ(m.info.focus, c.want);
    }
}

// The 35 mm frame is 36 mm wide: 2 atan(18 / 50) is 39.60 degrees.
TEST(Exif, ViewAngleFrom35mm)
{
    ExifBlock b;
    b.tb.Shorts(b.Exif(), 41989, {50});
    Mapped m = Map(b);
    EXPECT_NEAR(m.info.xangle, 39.60, 0.01);
    // The 35 mm equivalent fixes the angle but not the real focal length, which needs the sensor
    // width as well; FocalLengthFrom35mm supplies it.
    EXPECT_FALSE(m.info.flags & IIFfocallen);
}

// A sensor 10.16 mm wide with a 50 mm equivalent: 50 x 10.16 / 36.
TEST(Exif, FocalLengthFrom35mm)
{
    ExifBlock b;
    int e = b.Exif();
    b.tb.Longs(e, 40962, {2000});
    b.tb.Rationals(e, 41486, {5000, 1});
    b.tb.Shorts(e, 41488, {2});
    b.tb.Shorts(e, 41989, {50});
    Mapped m = Map(b);
    EXPECT_TRUE(m.info.flags & IIFfocallen);
    // The width is 2000 / 5000 inch = 10.16 mm, so the real focal length is about 14.11 mm. The 50
    // itself must not be reported as the focal length.
    EXPECT_NEAR(m.info.focallen, 50 * 10.16 / 36, 1e-4);
}

// No focal plane resolution and no 35 mm equivalent are given, so the sensor width has to follow
// from the camera's make and model. The angle comes to about 52.6 degrees.
TEST(Exif, OlympusSensorTable)
{
    ExifBlock b;
    b.tb.Ascii(b.ifd0, 271, "OLYMPUS OPTICAL CO.,LTD");
    b.tb.Ascii(b.ifd0, 272, "C3040Z");
    int e = b.Exif();
    b.tb.Rationals(e, 37386, {71, 10});
    b.tb.Longs(e, 40962, {2048});
    Mapped m = Map(b);
    // Sensor 7.02 mm wide: the angle is 2 atan(3.51 / 7.1).
    EXPECT_NEAR(m.info.xangle, 2 * std::atan(3.51 / 7.1) * 180 / M_PI, 1e-3);
}

// The factor is derived when exposure time, aperture and ISO speed are all known. For f/4, 1/125 s
// and ISO 100, f^2 / (time x ISO) is 16 x 125 / 100 = 20, and the expected 1740 is 87 times that.
TEST(Exif, LuminanceFactorFromExposure)
{
    ExifBlock b;
    int e = b.Exif();
    b.tb.Rationals(e, 33434, {1, 125});
    b.tb.Rationals(e, 33437, {4, 1});
    b.tb.Shorts(e, 34855, {100});
    Mapped m = Map(b);
    EXPECT_NEAR(m.info.stonits, 1740, 0.01);
    EXPECT_TRUE(m.info.flags & IIFstonits);
}

// The exposure is the one that yields 1740 in the test above, so a result of 2.5 can only be the
// factor stored in IFD0. The EXIF directory is read after that and must not overwrite it.
TEST(Exif, StoNitsTagWins)
{
    ExifBlock b;
    b.tb.Double(b.ifd0, 37439, 2.5);
    int e = b.Exif();
    b.tb.Rationals(e, 33434, {1, 125});
    b.tb.Rationals(e, 33437, {4, 1});
    b.tb.Shorts(e, 34855, {100});
    Mapped m = Map(b);
    EXPECT_FLOAT_EQ(m.info.stonits, 2.5f);
}

// Degrees, minutes and seconds are summed as 33 + 51/60 + 54/3600 = 33.865, and "S" makes it
// negative; 151 + 12/60 + 36/3600 is 151.21 east. The altitude reference works like a sign: 1 puts
// the 10 m below sea level, 0 above. The block is big-endian, so this also covers swapped byte
// order.
TEST(Exif, GpsPosition)
{
    for (uint8_t ref : {1, 0}) {
        ExifBlock b(false);
        int g = b.Gps();
        b.tb.Ascii(g, 1, "S");
        b.tb.Rationals(g, 2, {33, 1, 51, 1, 54, 1});
        b.tb.Ascii(g, 3, "E");
        b.tb.Rationals(g, 4, {151, 1, 12, 1, 36, 1});
        b.tb.Bytes(g, 5, {ref});
        b.tb.Rationals(g, 6, {10, 1});
        b.tb.Rationals(g, 24, {90, 1});
        Mapped m = Map(b);
        EXPECT_EQ(m.result, 1);
        EXPECT_NEAR(m.info.latitude, -33.865, 1e-4);
        EXPECT_NEAR(m.info.longitude, 151.21, 1e-4);
        EXPECT_EQ(m.info.altitude, ref == 1 ? -10 : 10);
        EXPECT_EQ(m.info.bearing, 90);
        EXPECT_EQ(m.info.flags & (IIFlatlong | IIFaltitude | IIFbearing),
                  (uint64_t)(IIFlatlong | IIFaltitude | IIFbearing));
    }
}

TEST(Exif, BearingIsTheImageDirection)
{
    struct Case {
        uint32_t imgDirection, destBearing; // 0: absent
        float want;                         // 0: no bearing
    };
    // The numbers are hundredths of a degree. The image direction wins when both are there, and
    // the destination bearing serves only when it is missing.
    const Case cases[] = {
        {3287, 21287, 32.87f}, // a phone writes both
        {3287, 0, 32.87f},
        {0, 21287, 212.87f},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        ExifBlock b;
        int g = b.Gps();
        if (c.imgDirection)
            b.tb.Rationals(g, 17, {c.imgDirection, 100});
        if (c.destBearing)
            b.tb.Rationals(g, 24, {c.destBearing, 100});
        Mapped m = Map(b);
        EXPECT_EQ((m.info.flags & IIFbearing) != 0, c.want != 0) << c.want;
        if (c.want != 0) {
            EXPECT_FLOAT_EQ(m.info.bearing, c.want);
        }
    }
}

TEST(Exif, PositionOnlyWhenTheReceiverHadOne)
{
    const std::vector<uint32_t> where = {47, 1, 30, 1, 0, 1};
    const std::vector<uint32_t> undefined = {0, 0, 0, 0, 0, 0};
    struct Case {
        const char* why;
        const char* ref;    // nullptr: absent
        std::vector<uint32_t> latitude, longitude;
        const char* status; // nullptr: absent
        bool position;
    };
    // Three things can cancel a position: a 0/0 in either coordinate, a status of "V", or missing
    // coordinates. A missing reference letter does not, and the value is then taken as positive.
    // Latitude and longitude share one flag, so a bad longitude discards a good latitude as well.
    const Case cases[] = {
        {"a fix", "N", where, where, "A", true},
        {"no reference letter", nullptr, where, where, nullptr, true},
        {"empty references, 0/0 degrees, void", "", undefined, undefined, "V", false},
        {"0/0 degrees", "N", undefined, undefined, nullptr, false},
        {"0/0 longitude only", "N", where, undefined, nullptr, false},
        {"status void", "N", where, where, "V", false},
        {"references without coordinates", "N", {}, {}, nullptr, false},
    };
    for (const Case& c : cases) {
        ExifBlock b;
        int g = b.Gps();
        if (c.ref)
            b.tb.Ascii(g, 1, c.ref);
        if (!c.latitude.empty())
            b.tb.Rationals(g, 2, c.latitude);
        if (c.ref)
            b.tb.Ascii(g, 3, c.ref);
        if (!c.longitude.empty())
            b.tb.Rationals(g, 4, c.longitude);
        if (c.status)
            b.tb.Ascii(g, 9, c.status);
        Mapped m = Map(b);
        EXPECT_EQ((m.info.flags & IIFlatlong) != 0, c.position) << c.why;
        if (c.position) {
            EXPECT_FLOAT_EQ(m.info.latitude, 47.5f) << c.why;
            EXPECT_FLOAT_EQ(m.info.longitude, 47.5f) << c.why;
        }
    }
}

TEST(Exif, AltitudeOnlyWhenRead)
{
    struct Case {
        const char* why;
        int ref;                       // -1: absent
        std::vector<uint32_t> altitude; // empty: absent
        bool set;
        float want;
    };
    // The accepted range is -11000 to 100000 m with both ends included, as the rows one metre
    // beyond each end show. 4294967295 is what -1 becomes when stored unsigned, and it falls to
    // the upper limit. Unlike a lens value, 0/1 is a real reading here: sea level.
    const Case cases[] = {
        {"reference alone", 0, {}, false, 0},
        {"below sea level", 1, {125, 10}, true, -12.5f},
        {"no reference", -1, {125, 10}, true, 12.5f},
        {"0/0 metres", 0, {0, 0}, false, 0},
        {"sea level", 0, {0, 1}, true, 0},
        {"a wrapped -1", 0, {4294967295u, 1}, false, 0},
        {"far above the air", 0, {100001, 1}, false, 0},
        {"high in the air", 0, {100000, 1}, true, 100000.f},
        {"deepest sea floor", 1, {11000, 1}, true, -11000.f},
        {"below any sea floor", 1, {11001, 1}, false, 0},
    };
    for (const Case& c : cases) {
        ExifBlock b;
        int g = b.Gps();
        if (c.ref >= 0)
            b.tb.Bytes(g, 5, {(uint8_t)c.ref});
        if (!c.altitude.empty())
            b.tb.Rationals(g, 6, c.altitude);
        Mapped m = Map(b);
        // The reference alone must not set the flag; without an altitude there is nothing for it
        // to sign.
        EXPECT_EQ((m.info.flags & IIFaltitude) != 0, c.set) << c.why;
        if (c.set) {
            EXPECT_FLOAT_EQ(m.info.altitude, c.want) << c.why;
        }
    }
}

// A receiver at 0 degrees south and west, and a camera at sea level with
// the reference below it, are at 0: a zero has no sign.
TEST(Exif, ZeroCoordinatesHaveNoSign)
{
    ExifBlock b;
    int g = b.Gps();
    b.tb.Ascii(g, 1, "S");
    b.tb.Rationals(g, 2, {0, 1, 0, 1, 0, 1});
    b.tb.Ascii(g, 3, "W");
    b.tb.Rationals(g, 4, {0, 1, 0, 1, 0, 1});
    b.tb.Bytes(g, 5, {1});
    b.tb.Rationals(g, 6, {0, 1});
    Mapped m = Map(b);
    // Stops the test if a flag is missing, since zeros left over from a refused value would say
    // nothing about the sign.
    ASSERT_EQ(m.info.flags & (IIFlatlong | IIFaltitude), (uint64_t)(IIFlatlong | IIFaltitude));
    for (float v : {m.info.latitude, m.info.longitude, m.info.altitude}) {
        EXPECT_EQ(v, 0.f);
        // Needed beside the comparison above, because -0 == 0 holds: negating a zero for "S", "W"
        // or the reference would pass that check unnoticed.
        EXPECT_FALSE(std::signbit(v));
    }
}

// Values no receiver gives: a position off the globe, a bearing of an
// undefined rational or beyond a turn, a time of undefined rationals.
TEST(Exif, DamagedGpsValuesAreNoValue)
{
    const std::vector<uint32_t> where = {47, 1, 30, 1, 0, 1};
    const struct {
        const char* why;
        std::vector<uint32_t> latitude, longitude, direction, time;
        uint64_t absent;
    } cases[] = {
        {"latitude beyond the pole", {91, 1, 0, 1, 0, 1}, where, {}, {}, IIFlatlong},
        {"latitude past the pole by its minutes", {89, 1, 90, 1, 0, 1}, where, {}, {}, IIFlatlong},
        {"longitude beyond 180", where, {180, 1, 0, 1, 36, 1}, {}, {}, IIFlatlong},
        {"direction 0/0", {}, {}, {0, 0}, {}, IIFbearing},
        {"direction beyond a turn", {}, {}, {4000, 10}, {}, IIFbearing},
        {"time 0/0", {}, {}, {}, {0, 0, 0, 0, 0, 0}, IIFgmtdate},
        {"time with undefined seconds", {}, {}, {}, {13, 1, 5, 1, 0, 0}, IIFgmtdate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ExifBlock b;
        int g = b.Gps();
        if (!c.latitude.empty()) {
            b.tb.Ascii(g, 1, "N");
            b.tb.Rationals(g, 2, c.latitude);
            b.tb.Ascii(g, 3, "E");
            b.tb.Rationals(g, 4, c.longitude);
        }
        if (!c.time.empty())
            b.tb.Rationals(g, 7, c.time);
        if (!c.direction.empty())
            b.tb.Rationals(g, 17, c.direction);
        // A good date is present in each row, so in the time rows only the time can be what keeps
        // IIFgmtdate unset.
        b.tb.Ascii(g, 29, "2009:07:04");
        Mapped m = Map(b);
        EXPECT_FALSE(m.info.flags & c.absent);
    }
}

// The stamp is year:month:day; the time is written behind its tenth
// character, so a longer stamp must not lose its tail there.
TEST(Exif, GpsDateStampMustBeADate)
{
    const struct {
        const char* stamp;
        bool valid;
    } cases[] = {
        {"2014:09:25", true},  {"2014:09:259", false}, {"2014:09:25x", false},
        {"2014:02:30", false}, {"2014:9:25", false},   {"2012:02:29", true},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        ExifBlock b;
        int g = b.Gps();
        b.tb.Rationals(g, 7, {13, 1, 5, 1, 30, 1});
        b.tb.Ascii(g, 29, c.stamp);
        Mapped m = Map(b);
        EXPECT_EQ((m.info.flags & IIFgmtdate) != 0, c.valid) << m.info.gmtdate;
        if (c.valid) {
            EXPECT_EQ(std::string(m.info.gmtdate), std::string(c.stamp) + " 13:05:30");
        }
    }
}

// libtiff and others write the directory offsets as IFD (13); BigTIFF
// writers use IFD8 (18); some cameras SLONG (9). Writers store offsets
// in any integer type of four or eight bytes; a negative or non-integer
// offset leads nowhere.
TEST(Exif, DirectoriesGivenAsIfdOffsets)
{
    const struct {
        uint16_t type;
        bool read;
    } cases[] = {{13, true}, {18, true}, {4, true},  {9, true},
                 {5, false}, {2, false}, {7, false}, {99, false}};
    for (bool le : {true, false})
        for (const auto& c : cases) {
            ExifBlock b(le);
            // Must come before the first Exif() or Gps() call, which reads it while linking.
            b.offsetType = c.type;
            b.tb.Rationals(b.Exif(), 33437, {28, 10});
            b.tb.Ascii(b.Gps(), 1, "S");
            b.tb.Rationals(b.gps, 2, {33, 1, 51, 1, 54, 1});
            b.tb.Ascii(b.gps, 3, "E");
            b.tb.Rationals(b.gps, 4, {151, 1, 12, 1, 36, 1});
            Mapped m = Map(b);
            SCOPED_TRACE(testing::Message() << "type " << c.type << (le ? " II" : " MM"));
            // Both links carry the same type, so either both directories are reached or neither
            // is. With an unusable type the read still ends normally, with 0 and no values from
            // below IFD0.
            EXPECT_EQ(m.result, c.read ? 1 : 0);
            EXPECT_EQ((m.info.flags & IIFaperture) != 0, c.read);
            EXPECT_EQ((m.info.flags & IIFlatlong) != 0, c.read);
            if (!c.read)
                continue;
            EXPECT_FLOAT_EQ(m.info.aperture, 2.8f);
            EXPECT_NEAR(m.info.latitude, -33.865, 1e-4);
        }
    // An SLONG below 0 is no offset.
    ExifBlock b;
    // 0xfffffff0 is -16 as a signed 32-bit number. Read as unsigned it would be an offset near 4
    // GB.
    b.tb.Longs(b.ifd0, 34853, {0xfffffff0u}, 9);
    Mapped m = Map(b);
    EXPECT_FALSE(m.info.flags & IIFlatlong);
}

// LightSource and WhiteBalance read as exiftool reads them: a known light
// source is named; LightSource 0 is "Unknown", not auto; WhiteBalance
// says auto or manual when no light source is named.
TEST(Exif, WhiteBalanceFromBothTags)
{
    const struct {
        const char* why;
        int light, balance; // -1: no such tag
        int want;           // -1: no white balance
        const char* shown;
    } cases[] = {
        {"light source unknown, no balance tag", 0, -1, -1, ""},
        {"balance auto, no light source", -1, 0, 0, "auto"},
        {"balance auto, light source unknown", 0, 0, 0, "auto"},
        {"balance manual, light source unknown", 0, 1, PDBwhiteBalManual, "manual"},
        {"balance manual, daylight", 1, 1, 1, "daylight"},
        {"balance auto, flash", 4, 0, 4, "flash"},
        {"only a light source", 10, -1, 10, "overcast"},
        {"neither", -1, -1, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ExifBlock b;
        const int e = b.Exif();
        if (c.light >= 0)
            b.tb.Shorts(e, 37384, {(uint32_t)c.light});
        if (c.balance >= 0)
            b.tb.Shorts(e, 41987, {(uint32_t)c.balance});
        b.tb.Shorts(e, 37385, {0}); // something read either way
        Mapped m = Map(b);
        EXPECT_EQ((m.info.flags & IIFwhitebal) != 0, c.want >= 0);
        if (c.want < 0)
            continue;
        EXPECT_EQ(m.info.whitebal, c.want);
        DBField f;
        // Runs the code on through the formatter, so the stored number and the text shown for it
        // are held together. A change to one of them alone fails here.
        f.Set(c.want);
        char text[32];
        // ASSERT, because text is uninitialised and must not be read if the formatter gave
        // nothing.
        ASSERT_NE(PDBformatWhiteBal(text, sizeof text, f), nullptr);
        EXPECT_STREQ(text, c.shown);
    }
}

TEST(Exif, CodesOfAnyIntegerType)
{
    const struct {
        const char* why;
        uint16_t type;
        uint32_t iso, light, flash;
        bool read;
    } cases[] = {
        {"SHORT as the standard has it", 3, 200, 4, 1, true},
        {"LONG", 4, 400, 1, 16, true},
        {"LONG beyond a SHORT's range", 4, 204800, 1, 16, true},
        {"BYTE", 1, 100, 2, 0, true},
        {"SSHORT", 8, 800, 10, 9, true},
        {"SLONG", 9, 1600, 11, 24, true},
        {"RATIONAL is no code", 5, 100, 1, 1, false},
        {"ASCII is no code", 2, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ExifBlock b;
        const int e = b.Exif();
        // Stores one code in the row's type through the matching builder call, passing the type on
        // where one call serves several. ASCII ignores v and writes "12", a text that looks like a
        // number and still must not be read as one.
        auto put = [&](uint16_t tag, uint32_t v) {
            if (c.type == 1)
                b.tb.Bytes(e, tag, {(uint8_t)v});
            else if (c.type == 3 || c.type == 8)
                b.tb.Shorts(e, tag, {v}, c.type);
            else if (c.type == 5)
                b.tb.Rationals(e, tag, {v, 1});
            else if (c.type == 2)
                b.tb.Ascii(e, tag, "12");
            else
                b.tb.Longs(e, tag, {v}, c.type);
        };
        put(34855, c.iso);
        put(37384, c.light);
        put(37385, c.flash);
        Mapped m = Map(b);
        // Any of the three flags counts here, so an unread row proves that none was set; the
        // comparison after the early exit then demands all three together.
        EXPECT_EQ((m.info.flags & (IIFasa | IIFwhitebal | IIFflash)) != 0, c.read);
        if (!c.read)
            continue;
        EXPECT_EQ(m.info.flags & (IIFasa | IIFwhitebal | IIFflash),
                  (uint64_t)(IIFasa | IIFwhitebal | IIFflash));
        // 204800 does not fit in 16 bits, so a LONG cut down to a SHORT would show here. The float
        // holds it exactly.
        EXPECT_EQ(m.info.asa, (float)c.iso);
        EXPECT_EQ(m.info.whitebal, (int)c.light);
        EXPECT_EQ(m.info.flash, (int)c.flash);
    }
    // Negative codes are none.
    ExifBlock b;
    // 0xffff is -1 as a signed short.
    b.tb.Shorts(b.Exif(), 37385, {0xffff}, 8);
    EXPECT_FALSE(Map(b).info.flags & IIFflash);
}

// One GPS tag the reader cannot use costs that tag, never the position.
TEST(Exif, OddGpsTagsAreSkipped)
{
    const std::string method = "HYBRID-FIX";
    const std::vector<uint8_t> bare(method.begin(), method.end());
    const struct {
        const char* why;
        uint16_t tag, type;
        // Given separately from the bytes, so that a row can claim far more data than it holds, as
        // the two rows with huge counts do.
        uint32_t count;
        std::vector<uint8_t> bytes;
        const char* gmt; // the GMT date then read; "" for none
    } cases[] = {
        {"a stamp holding the time too", 29, 2, 20,
         std::vector<uint8_t>({'2', '0', '0', '8', ':', '0', '5', ':', '0', '8', ' ', '0', '9',
                               ':', '5', '4', ':', '2', '8', 0}),
         "2008:05:08 09:54:28"},
        {"a processing method without its prefix", 27, 7, 10, bare, "2008:05:08 09:54:28"},
        {"a processing method as ASCII", 27, 2, 10, bare, "2008:05:08 09:54:28"},
        {"a status of an unknown type", 9, 99, 4, {1, 2, 3, 4}, "2008:05:08 09:54:28"},
        {"a stamp of the wrong type", 29, 7, 11,
         std::vector<uint8_t>({'2', '0', '0', '8', ':', '0', '5', ':', '0', '8', 0}), ""},
        {"a stamp of an absurd count", 29, 2, 0x7fffffff, {}, ""},
        {"a map datum of a count past the end", 18, 2, 0x40000000, {}, "2008:05:08 09:54:28"},
    };
    for (bool le : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.why << (le ? " II" : " MM"));
            ExifBlock b(le);
            const int g = b.Gps();
            b.tb.Bytes(g, 0, {2, 2, 0, 0});
            b.tb.Ascii(g, 1, "N");
            b.tb.Rationals(g, 2, {36, 1, 26, 1, 54, 1});
            b.tb.Ascii(g, 3, "W");
            b.tb.Rationals(g, 4, {116, 1, 51, 1, 18, 1});
            b.tb.Bytes(g, 5, {1});
            b.tb.Rationals(g, 6, {1428, 100});
            b.tb.Rationals(g, 7, {9, 1, 54, 1, 28, 1});
            // Each odd entry goes in at its own place in tag order. Tags 9 and 27 are extra
            // entries, while 18 and 29 replace the sound ones that the other rows get.
            if (c.tag == 9)
                b.tb.Raw(g, c.tag, c.type, c.count, c.bytes);
            if (c.tag == 18)
                b.tb.Raw(g, c.tag, c.type, c.count, c.bytes);
            else
                b.tb.Ascii(g, 18, "WGS-84");
            if (c.tag == 27)
                b.tb.Raw(g, c.tag, c.type, c.count, c.bytes);
            if (c.tag == 29)
                b.tb.Raw(g, c.tag, c.type, c.count, c.bytes);
            else
                b.tb.Ascii(g, 29, "2008:05:08");
            Mapped m = Map(b);
            // The entries sit on both sides of the odd one, so these checks show that reading
            // neither stopped early nor lost its place after it.
            ASSERT_TRUE(m.info.flags & IIFlatlong);
            EXPECT_NEAR(m.info.latitude, 36.448333, 1e-5);
            EXPECT_NEAR(m.info.longitude, -116.855, 1e-5);
            ASSERT_TRUE(m.info.flags & IIFaltitude);
            EXPECT_NEAR(m.info.altitude, -14.28, 1e-5);
            EXPECT_EQ((m.info.flags & IIFgmtdate) != 0, *c.gmt != 0);
            if (*c.gmt) {
                EXPECT_STREQ(m.info.gmtdate, c.gmt);
            }
        }
}

// As a geotagging tool leaves a scan: IFD0 and a GPS directory only.
TEST(Exif, GpsWithoutExifDirectory)
{
    TiffBuilder tb;
    int ifd0 = tb.AddIfd();
    tb.Rationals(ifd0, 282, {300, 1});
    int gps = tb.AddIfd(false);
    tb.Link(ifd0, 34853, gps);
    tb.Ascii(gps, 1, "N");
    tb.Rationals(gps, 2, {47, 1, 30, 1, 0, 1});
    tb.Ascii(gps, 3, "W");
    tb.Rationals(gps, 4, {8, 1, 15, 1, 0, 1});
    std::vector<uint8_t> bytes = tb.Build();
    TIFFin fin((const char*)bytes.data(), (int)bytes.size());
    _ImgInfo info = defImgInfo;
    // The result is 0 for want of an EXIF directory, although the position is read. Callers cannot
    // take 0 to mean that no GPS data was found.
    EXPECT_EQ(GetExifInfo(&info, &fin), 0);
    EXPECT_TRUE(info.flags & IIFlatlong);
    EXPECT_FLOAT_EQ(info.latitude, 47.5f);
    EXPECT_FLOAT_EQ(info.longitude, -8.25f);
    // The resolution in IFD0 must not lead to a view angle or a luminance factor, as there is no
    // lens or exposure to derive them from.
    EXPECT_EQ(info.flags & (IIFxangle | IIFstonits), 0u);
}

TEST(Exif, GpsTimeIsValidatedAndBounded)
{
    struct Case {
        std::vector<uint32_t> time;
        const char* want;
        bool valid;
    };
    // Seconds are rounded before they are checked: 596/10 is 59.6, becomes 60 and is refused,
    // though the text keeps it. An hour or minute out of range leaves just the date in the text.
    // The huge hours, among them -5 stored unsigned, would print as ten digits and overrun the
    // fixed width of the time.
    const Case cases[] = {
        {{13, 1, 5, 1, 30, 1}, "2009:07:04 13:05:30", true},
        {{13, 1, 5, 1, 596, 10}, "2009:07:04 13:05:60", false},
        {{24, 1, 0, 1, 0, 1}, "2009:07:04", false},
        {{200, 1, 100, 1, 100, 1}, "2009:07:04", false},
        {{4000000000u, 1, 0, 1, 0, 1}, "2009:07:04", false},
        {{23, 1, 60, 1, 0, 1}, "2009:07:04", false},
        {{(uint32_t)-5, 1, 0, 1, 0, 1}, "2009:07:04", false},
    };
    for (const Case& c : cases) {
        ExifBlock b;
        int g = b.Gps();
        b.tb.Rationals(g, 7, c.time);
        b.tb.Ascii(g, 29, "2009:07:04");
        Mapped m = Map(b);
        EXPECT_STREQ(m.info.gmtdate, c.want);
        EXPECT_EQ((m.info.flags & IIFgmtdate) != 0, c.valid) << c.want;
    }
}

// The text is split at semicolons. A piece with an equals sign goes to params, another to
// comments, each ended by a newline; the empty piece between two semicolons is dropped, and the
// blanks inside "b = 2" stay.
TEST(Exif, DescriptionSplits)
{
    _ImgInfo info = defImgInfo;
    char text[64] = "a=1;Holiday;;b = 2";
    parseDescription(&info, text);
    EXPECT_STREQ(info.params, "a=1\nb = 2\n");
    EXPECT_STREQ(info.comments, "Holiday\n");
    EXPECT_EQ(info.flags, (uint64_t)(IIFparams | IIFcomments));
}

TEST(Exif, DescriptionIsBounded)
{
    _ImgInfo info = defImgInfo;
    std::string big;
    // Three pieces of 1500 characters with their newlines come to 4503, more than the comments
    // field takes. A field larger than 4504 bytes would no longer fill up, and the test would then
    // need more text.
    for (int i = 0; i < 3; ++i)
        big += std::string(1500, 'c') + ";";
    std::vector<char> text(big.begin(), big.end());
    text.push_back(0);
    text.push_back(0);
    parseDescription(&info, text.data());
    // Exactly full: the last byte is left for the terminating zero.
    EXPECT_EQ(std::strlen(info.comments), sizeof info.comments - 1);
}

TEST(Exif, UserComment)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t type;
        const char* want;
    };
    // The eight-byte character code that precedes the text; it must not show up in the comment
    // that is read.
    std::vector<uint8_t> ascii = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
    std::vector<uint8_t> hello = ascii;
    for (char ch : std::string("  hello  "))
        hello.push_back((uint8_t)ch);
    std::vector<uint8_t> unicode = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 'h', 0, 'i', 0};
    std::vector<uint8_t> blank = ascii;
    blank.insert(blank.end(), 6, ' ');
    // A comment stored as 2000 LONGs: the copy stays within its buffer.
    std::vector<uint8_t> huge = ascii;
    huge.resize(8000, 'x');
    // Blanks around the text are trimmed, and a comment of blanks alone gives nothing, not even
    // the newline that ends a real one. Text marked as UNICODE is not taken over.
    const Case cases[] = {
        {hello, 7, "hello\n"},
        {unicode, 7, ""},
        {blank, 7, ""},
        {huge, 4, nullptr},
    };
    for (const Case& c : cases) {
        ExifBlock b;
        // The count is in units of the type: 8000 bytes are 2000 LONGs. A reader that took the
        // count for bytes would misjudge the size by a factor of four.
        uint32_t count = (uint32_t)c.bytes.size() / (c.type == 4 ? 4 : 1);
        b.tb.Raw(b.Exif(), 37510, c.type, count, c.bytes);
        Mapped m = Map(b);
        if (c.want != nullptr) {
            EXPECT_STREQ(m.info.comments, c.want);
        } else {
            // 511 LONGs are 2044 bytes; less the 8 of the character code that leaves 2036
            // characters, and the closing newline makes 2037.
            EXPECT_EQ(std::strlen(m.info.comments), 511u * 4u - 8u + 1u);
        }
    }
}

// The capture date is when the picture was taken: DateTimeOriginal, then
// DateTimeDigitized, then the file's DateTime.
TEST(Exif, DatePrecedence)
{
    struct Case {
        const char *original, *digitized; // nullptr: absent
        const char* want;
    };
    // A date counts only if it is valid, so zeros, blanks, February 30 or a stray letter pass the
    // choice on to the next tag. The order decides, not the age: in the first row the original is
    // earlier than the digitized date, and it would win the other way round too.
    const Case cases[] = {
        {"2002:02:02 02:02:02", "2002:12:08 12:00:00", "2002:02:02 02:02:02"},
        {"2002:02:02 02:02:02", nullptr, "2002:02:02 02:02:02"},
        {"0000:00:00 00:00:00", "2003:03:03 03:03:03", "2003:03:03 03:03:03"},
        {nullptr, "2003:03:03 03:03:03", "2003:03:03 03:03:03"},
        {"    :  :     :  :  ", nullptr, "2001:01:01 00:00:00"},
        {"2002:02:30 02:02:02", nullptr, "2001:01:01 00:00:00"},
        {"2002:02:02 02:02:0x", nullptr, "2001:01:01 00:00:00"},
    };
    for (const Case& c : cases) {
        ExifBlock b;
        // Present in each case as the last resort, with a date of its own so that falling back to
        // it can be recognised.
        b.tb.Ascii(b.ifd0, 306, "2001:01:01 00:00:00");
        int e = b.Exif();
        if (c.original)
            b.tb.Ascii(e, 36867, c.original);
        if (c.digitized)
            b.tb.Ascii(e, 36868, c.digitized);
        Mapped m = Map(b);
        EXPECT_STREQ(m.info.capdate, c.want);
    }
}

// The check covers the form, the calendar and the range of years. 1849 is refused for the year
// alone, as that day exists. 2000 is a leap year because 400 divides it, and 2100 is not. A year
// of eleven digits, too large for 32 bits, and a null pointer must both come back as false.
TEST(Exif, DateCheck)
{
    struct Case { const char* text; bool ok; };
    const Case cases[] = {
        {"2009:07:04 13:05:30", true},
        {"1849:07:04 13:05:30", false},
        // No such day: April has 30, February 29 in leap years only.
        {"2009:04:31 23:59:59", false},
        {"2009:04:30 23:59:59", true},
        {"2012:02:29 12:00:00", true},
        {"2013:02:29 12:00:00", false},
        {"2000:02:29 12:00:00", true},
        {"2100:02:29 12:00:00", false},
        // Trailing garbage and signs are no date.
        {"2009:07:04 13:05:3x", false},
        {"2009:07:04 13:05:3 ", false},
        {"2009:07:04+13:05:30", false},
        {"2009:+7:04 13:05:30", false},
        {"2009:07:04 13:05:-0", false},
        // Blanks stand for unknown digits, as scanf reads them.
        {"2009: 7: 4 13: 5:30", true},
        {"2009:07:04 24:05:30", false},
        {"2009:07:04 13:05:60", false},
        {"2009:07:04 13:05", false},
        {"99999999999:1:1 1:1", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dateOK(c.text), c.ok) << (c.text ? c.text : "NULL");
}

TEST(Exif, ColourSpaces)
{
    struct Case {
        int bits, spp;
        int colorspace;       // 0: absent
        const char* interop;  // nullptr: absent
        bool ok;
        const _ImgColorSpace* want;
    };
    // Colour space 65535 names no space by itself; the interoperability text decides, and only
    // "R03" leads to Adobe RGB here. One sample per pixel gives the grey space instead of sRGB. 16
    // bits or four samples are refused even with a known colour space.
    const Case cases[] = {
        {8, 3, 1, nullptr, true, &ICS_sRGB},
        {8, 3, 2, nullptr, true, &ICS_AdobeRGB},
        {8, 3, 65535, "R03", true, &ICS_AdobeRGB},
        {8, 3, 65535, "R98", false, nullptr},
        {8, 1, 1, nullptr, true, &ICS_Y8},
        {16, 3, 1, nullptr, false, nullptr},
        {8, 4, 1, nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        ExifBlock b;
        b.tb.Shorts(b.ifd0, 258, {(uint32_t)c.bits});
        b.tb.Shorts(b.ifd0, 277, {(uint32_t)c.spp});
        int e = b.Exif();
        if (c.colorspace)
            b.tb.Shorts(e, 40961, {(uint32_t)c.colorspace});
        if (c.interop) {
            int io = b.tb.AddIfd(false);
            // This directory hangs from the EXIF directory and not from IFD0, so finding it takes
            // one more step than the GPS directory does.
            b.tb.Link(e, 40965, io);
            b.tb.Ascii(io, 1, c.interop);
        }
        std::vector<uint8_t> bytes = b.tb.Build();
        TIFFin fin((const char*)bytes.data(), (int)bytes.size());
        _ImgColorSpace cs;
        EXPECT_EQ(GetExifCS(&cs, &fin), c.ok) << c.colorspace;
        // On failure cs is left alone, since it starts uninitialised and holds nothing that may be
        // read.
        if (c.want) {
            EXPECT_TRUE(PmatchColorSpace(&cs, c.want, PICMall));
            EXPECT_EQ(cs.cstatic, 0);
        }
    }
}

// No colour space tag is given, so the space has to be built from the stored white point,
// primaries and gamma. The primaries are x, y pairs in the order red, green, blue, which makes
// [1][0] the x of green, 21/100. The gamma 18/10 comes from the EXIF directory, the rest from
// IFD0.
TEST(Exif, StoredPrimariesAndGamma)
{
    ExifBlock b;
    b.tb.Shorts(b.ifd0, 258, {8, 8, 8});
    b.tb.Shorts(b.ifd0, 277, {3});
    b.tb.Rationals(b.ifd0, 318, {3127, 10000, 3290, 10000});
    b.tb.Rationals(b.ifd0, 319, {64, 100, 33, 100, 21, 100, 71, 100, 15, 100, 6, 100});
    b.tb.Rationals(b.Exif(), 42240, {18, 10});
    std::vector<uint8_t> bytes = b.tb.Build();
    TIFFin fin((const char*)bytes.data(), (int)bytes.size());
    _ImgColorSpace cs;
    ASSERT_TRUE(GetExifCS(&cs, &fin));
    EXPECT_FLOAT_EQ(cs.chromaticities[1][0], 0.21f);
    EXPECT_FLOAT_EQ(cs.gamma, 1.8f);
}

