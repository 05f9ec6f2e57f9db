// Record fields from real files: JPEG and TIFF files tagged by exiftool
// and exiv2 read as those tools read them, also when tagged as cameras,
// phones and editors leave them; damaged camera values, which are none;
// Radiance, OpenEXR and BMP files; a record
// written through the TIFF writer and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <tiffio.h>

#include "formats/tiff_builder.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "picache.h"
#include "support/tools.h"

namespace {

// Each test gets its own temporary directory, so file names may repeat between tests. The readers
// are registered once for the whole suite, before its first test, because PgrokFile needs them to
// recognise a file.
struct GrokFiles : testing::Test {
    bvtest::TempDir tmp;
    std::string dir;

    static void SetUpTestSuite() { PloadStandardReaders(); }
    // A failed ASSERT here makes googletest skip the test body, so no test writes to paths built
    // from an empty directory name.
    void SetUp() override
    {
        ASSERT_FALSE(tmp.path().empty());
        dir = tmp.path();
    }

    // ImageMagick takes the output format from the extension of name. The function returns a
    // value, which rules out ASSERT macros, so a failed conversion is recorded with EXPECT and the
    // path is returned all the same.
    std::string make(const std::string& name, const char* size = "64x48")
    {
        const std::string p = dir + "/" + name;
        EXPECT_EQ(bvtest::RunTool({"convert-im6.q16hdri", "-size", size, "gradient:red-blue", p}),
                  0);
        return p;
    }
};

// What the tagging tools put into each test file.
struct Tags {
    // The EXIF orientation code, 1 to 8.
    int orient;
    std::string make, model, date;
    // The exposure time is 1/exposureDenom of a second, kept as an integer so that exiv2 can be
    // given an exact rational.
    int exposureDenom, iso;
    // Latitude and longitude are positive magnitudes. The tagging functions add the references S
    // and W, so a correct reader returns both negated.
    double fnumber, resolution, latitude, longitude;
};

// Derives each value from the code, so a value read from the wrong file or tag shows up as a
// mismatch. Code 3 gives Maker3, Model 21, 2009:03:13 07:08:09, 1/375 s, ISO 300, f/5, 216 dpi,
// 13.5 and 23.25 degrees. The code must be a single digit from 1 up, or the date is no longer
// valid.
Tags tagsFor(int code)
{
    return {code,
            "Maker" + std::to_string(code),
            "Model " + std::to_string(code * 7),
            "2009:0" + std::to_string(code) + ":1" + std::to_string(code) + " 07:08:09",
            125 * code,
            100 * code,
            2.0 + code,
            72.0 * code,
            10.5 + code,
            20.25 + code};
}

// Gives six decimals, so 1/375 becomes 0.002667. The tests therefore compare a record with what
// the tools read back, not with the number in Tags.
std::string fixed(double v) { return std::to_string(v); }

// exiftool's arguments that tag one file.
std::vector<std::string> exiftoolTagArgs(const std::string& path, const Tags& t)
{
    // With -n exiftool takes raw numbers, so the orientation goes in as its code rather than as a
    // phrase. The path comes last, which lets a caller append -execute and then the arguments for
    // another file.
    return {"-q", "-overwrite_original", "-n", "-Orientation=" + std::to_string(t.orient),
            "-Make=" + t.make, "-Model=" + t.model, "-DateTimeOriginal=" + t.date,
            "-ExposureTime=" + fixed(1.0 / t.exposureDenom), "-FNumber=" + fixed(t.fnumber),
            "-ISO=" + std::to_string(t.iso), "-XResolution=" + fixed(t.resolution),
            "-YResolution=" + fixed(t.resolution), "-ResolutionUnit=2",
            "-GPSLatitude=" + fixed(t.latitude), "-GPSLatitudeRef=S",
            "-GPSLongitude=" + fixed(t.longitude), "-GPSLongitudeRef=W", path};
}

// exiv2 writes what its set commands say; resolution stays exiftool's.
void tagWithExiv2(const std::string& path, const Tags& t)
{
    // Writes degrees as three rationals with the seconds left at zero: 13.5 becomes "13/1 30/1
    // 0/1". That loses nothing for the halves and quarters of a degree that tagsFor produces.
    const auto dms = [](double deg) {
        return std::to_string((int)deg) + "/1 " + std::to_string((int)std::lround((deg - (int)deg) * 60)) +
               "/1 0/1";
    };
    // ASSERT leaves only this helper, not the test that called it. The test runs on, and its later
    // comparisons report the values exiv2 did not write.
    ASSERT_EQ(bvtest::RunTool({"exiv2", "-M", "set Exif.Image.Orientation " + std::to_string(t.orient),
                               "-M", "set Exif.Image.Make " + t.make, "-M",
                               "set Exif.Image.Model " + t.model, "-M",
                               "set Exif.Photo.DateTimeOriginal " + t.date, "-M",
                               "set Exif.Photo.ExposureTime 1/" + std::to_string(t.exposureDenom),
                               "-M", "set Exif.Photo.FNumber " + std::to_string((int)(t.fnumber * 10)) + "/10",
                               "-M", "set Exif.Photo.ISOSpeedRatings " + std::to_string(t.iso),
                               "-M", "set Exif.GPSInfo.GPSLatitude " + dms(t.latitude), "-M",
                               "set Exif.GPSInfo.GPSLatitudeRef S", "-M",
                               "set Exif.GPSInfo.GPSLongitude " + dms(t.longitude), "-M",
                               "set Exif.GPSInfo.GPSLongitudeRef W", "modify", path}),
              0);
}

// exiftool -n values of the named tags, in order, for each file (one
// process for all of them: starting exiftool costs more than reading).
std::vector<std::vector<std::string>> exiftoolValues(const std::vector<std::string>& paths,
                                                     const std::vector<std::string>& tags)
{
    // -T prints one tab-separated row per file, and -f prints "-" for a missing tag. Without -f a
    // missing tag could not be told from an empty value.
    std::vector<std::string> args = {"exiftool", "-n", "-T", "-f"};
    for (const std::string& t : tags)
        args.push_back("-" + t);
    // The paths follow the tags, and the rows come back in the same order, so row k belongs to
    // paths[k].
    args.insert(args.end(), paths.begin(), paths.end());
    std::string out;
    EXPECT_EQ(bvtest::RunTool(args, &out), 0);
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> row;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t'))
            row.push_back(cell);
        // getline yields no cell after a trailing tab, so a row whose last value is empty comes
        // out short. Padding it keeps every column index valid.
        row.resize(tags.size());
        rows.push_back(row);
    }
    EXPECT_EQ(rows.size(), paths.size()) << out;
    // If exiftool skipped a file, the count check above has already recorded the failure. Filling
    // up with rows of empty cells lets callers index by path without running past the end.
    rows.resize(paths.size(), std::vector<std::string>(tags.size()));
    return rows;
}

// exiv2 -pv: tag name to its value text.
std::map<std::string, std::string> exiv2Values(const std::string& path)
{
    std::string out;
    EXPECT_EQ(bvtest::RunTool({"exiv2", "-pv", path}, &out), 0);
    std::map<std::string, std::string> values;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string tag, group, name, type, count, value;
        // The first five columns of an exiv2 -pv line hold no spaces, so they can be read as
        // words. The rest of the line is the value, which may contain spaces, as "Model 21" does.
        words >> tag >> group >> name >> type >> count;
        std::getline(words, value);
        // For a value made only of blanks, find_first_not_of returns npos and the erase empties
        // the string.
        value.erase(0, value.find_first_not_of(' '));
        // Keys look like "Image.Make" or "GPSInfo.GPSLatitude". If a tag is listed twice, the
        // later line wins.
        values[group + "." + name] = value;
    }
    return values;
}

// Returns the k-th, counted from 0, of the space-separated rationals in text: for "13/1 30/1 0/1"
// and k = 1 that is 30. The text must hold more than k parts, each with a slash and a non-zero
// denominator.
double rational(const std::string& text, int k = 0)
{
    std::istringstream in(text);
    std::string part;
    for (int i = 0; i <= k; i++)
        in >> part;
    const size_t slash = part.find('/');
    return std::stod(part.substr(0, slash)) / std::stod(part.substr(slash + 1));
}

// Joins degrees, minutes and seconds and applies the hemisphere, so "13/1 30/1 0/1" with S gives
// -13.5, the signed form that records use. A tag missing from the map throws from at(), which
// fails the test.
double degrees(const std::map<std::string, std::string>& v, const char* name, const char* ref)
{
    const std::string& t = v.at(std::string("GPSInfo.") + name);
    const double d = rational(t, 0) + rational(t, 1) / 60 + rational(t, 2) / 3600;
    const std::string& r = v.at(std::string("GPSInfo.") + ref);
    return r == "S" || r == "W" ? -d : d;
}

float num(const DBRecord& r, PDBFieldID id) { return PDBgetField(r, id).GetFloat(0); }
// An unset field gives a marker instead of an empty string, so the two cannot pass for each other
// in a comparison and a failure message shows which it was.
std::string str(const DBRecord& r, PDBFieldID id)
{
    return PDBgetField(r, id).GetNV() ? PDBgetField(r, id).GetString(0) : "<unset>";
}

// A field as the windows show it.
std::string shown(const DBRecord& r, PDBFieldID id)
{
    // The buffer starts out empty, so the result is an empty string if formatting writes nothing
    // into it.
    char text[64] = "";
    r.FormatField(PDBfieldIndex(r, id), text, sizeof text);
    return text;
}

// Folds the record's rotation and flip into the single EXIF orientation code, so one number can be
// compared with what the tools print.
int recordCode(const DBRecord& r) { return PorientCode(POrient(&r)); }

// ---- files as cameras, phones and editors leave them ----------------------

// A file tagged by exiftool the way one kind of device leaves its files.
struct DeviceFile {
    // Goes into the trace message of a failing test, to tell which kind of device the file
    // imitates.
    const char* why;
    // The config is an option of the whole exiftool process, so this flag decides which of two
    // processes tags the file.
    bool parts; // writes GPS values as plain rationals (kPartsConfig)
    // Arguments passed to exiftool as they stand. The form "-Tag^=" writes an empty value, where
    // "-Tag=" would delete the tag.
    std::vector<std::string> tags;
};

// GPS rows carry an exposure time, so that the file has an EXIF directory
// beside its GPS one, as a camera's or phone's file has.
const DeviceFile kDeviceFiles[] = {
    {"a phone's view direction beside its destination bearing", false,
     {"-ExposureTime=0.008", "-GPSImgDirectionRef=T", "-GPSImgDirection=32.87",
      "-GPSDestBearingRef=T", "-GPSDestBearing=212.87"}},
    {"a destination bearing alone", false, {"-ExposureTime=0.008", "-GPSDestBearing=212.87"}},
    {"a receiver without a fix", true,
     {"-ExposureTime=0.008", "-GPSLatitudeRef^=", "-GPSLatitudeParts=undef undef undef",
      "-GPSLongitudeRef^=", "-GPSLongitudeParts=undef undef undef", "-GPSStatus=V"}},
    {"an altitude reference alone", false, {"-ExposureTime=0.008", "-GPSAltitudeRef=0"}},
    {"an undefined altitude", true,
     {"-ExposureTime=0.008", "-GPSAltitudeRef=0", "-GPSAltitudeParts=undef"}},
    {"an altitude below sea level", false,
     {"-ExposureTime=0.008", "-GPSAltitudeRef=1", "-GPSAltitude=12.5"}},
    {"a geotagged scan: GPS without an EXIF directory", false,
     {"-GPSLatitudeRef=N", "-GPSLatitude=47.5", "-GPSLongitudeRef=W", "-GPSLongitude=8.25"}},
    {"a placeholder digitizing date", false,
     {"-DateTimeOriginal=2018:07:01 10:11:12", "-CreateDate=2002:12:08 12:00:00"}},
    {"a digitizing date alone", false, {"-CreateDate=2019:03:04 05:06:07"}},
    {"a 35 mm equivalent focal length", false, {"-FocalLength=4.2", "-FocalLengthIn35mmFormat=28"}},
    {"a make with an empty model", false, {"-Make=FLIR Systems AB", "-Model^="}},
    {"an editor's name alone", false, {"-Software=GIMP 2.10.34"}},
    {"a focal plane in millimetres", false,
     {"-FocalLength=3.98", "-FocalPlaneXResolution=266.67", "-FocalPlaneResolutionUnit=4",
      "-ExifImageWidth=1920", "-ExifImageHeight=1280"}},
    {"a focal plane in micrometres", false,
     {"-FocalLength=3.98", "-FocalPlaneXResolution=0.26667", "-FocalPlaneResolutionUnit=5",
      "-ExifImageWidth=1920", "-ExifImageHeight=1280"}},
    {"a subject distance", false, {"-ExposureTime=0.008", "-SubjectDistance=2.5"}},
    {"an infinite subject distance", false, {"-ExposureTime=0.008", "-SubjectDistance=inf"}},
};

// exiftool writes the 0/0 of a receiver without a fix ("undef") only to
// plain rationals, so these stand in for the coordinates and altitude.
const char* const kPartsConfig = R"(%Image::ExifTool::UserDefined = (
    'Image::ExifTool::GPS::Main' => {
        0x0002 => { Name => 'GPSLatitudeParts', Writable => 'rational64u', Count => 3 },
        0x0004 => { Name => 'GPSLongitudeParts', Writable => 'rational64u', Count => 3 },
        0x0006 => { Name => 'GPSAltitudeParts', Writable => 'rational64u' },
    },
);
1;
)";

// The exiftool -n columns compared, in this order.
const std::vector<std::string> kDeviceTags = {
    "Make",          "Model",        "Software",  "DateTimeOriginal",      "CreateDate",
    "ModifyDate",    "ExposureTime", "FNumber",   "ISO",                   "Composite:GPSLatitude",
    "Composite:GPSLongitude",        "GPSStatus", "Composite:GPSAltitude", "GPSImgDirection",
    "GPSDestBearing", "FOV",          "SubjectDistance"};
// Column numbers in a row of exiftoolValues(paths, kDeviceTags). The order must match kDeviceTags
// entry for entry, so a tag added to one has to be added at the same place in the other.
enum {
    cMake, cModel, cSoftware, cOriginal, cDigitized, cModified, cExposure, cFNumber, cISO,
    cLatitude, cLongitude, cStatus, cAltitude, cImgDirection, cDestBearing, cFOV, cDistance
};

// One expected record field. The name labels failure messages, and expectFields also compares it
// to recognise the capture date.
struct Want {
    const char* name;
    PDBFieldID field;
    std::string value; // "" when the record must not hold the field
};

// exiftool -n prints "-" for a missing tag and nothing for an undefined one.
std::string given(const std::string& v) { return v == "-" ? "" : v; }

// What a record holds by exiftool's reading of its file: the camera's
// bearing is where it looked (its image direction), a receiver without
// a fix gives no position, and a picture is taken at its original date.
std::vector<Want> wantFor(const std::vector<std::string>& e)
{
    // given() turns both a missing tag and an empty one into "". The row with a make and an empty
    // model thus expects no model field at all.
    const std::string make = given(e[cMake]), model = given(e[cModel]);
    std::string version = given(e[cSoftware]);
    // Software wins when it is there, so an editor's name alone becomes the version. A file with
    // no make, model or software expects no version.
    if (version.empty() && (!make.empty() || !model.empty()))
        version = "v.0"; // the placeholder of a camera that names no firmware
    std::string date;
    // The first date present wins, in the order original, digitized, modified. For the placeholder
    // row the original 2018:07:01 10:11:12 is taken and the digitizing date of 2002 is ignored.
    for (int c : {cOriginal, cDigitized, cModified})
        if (date.empty())
            date = given(e[c]);
    // Only the status "V" withdraws the position. A file without a status, which exiftool prints
    // as "-", keeps its coordinates.
    const bool fix = e[cStatus] != "V";
    // The destination bearing is used only when there is no image direction. The phone row expects
    // 32.87, not 212.87, while the row with a destination bearing alone expects 212.87.
    const std::string bearing =
        given(e[cImgDirection]).empty() ? given(e[cDestBearing]) : given(e[cImgDirection]);
    return {{"Make", PDBFmake, make},
            {"Model", PDBFmodel, model},
            {"Version", PDBFversion, version},
            {"CapDate", PDBFcapdate, date},
            {"ExpTime", PDBFexptime, given(e[cExposure])},
            {"Aperture", PDBFaperture, given(e[cFNumber])},
            {"ASA", PDBFasa, given(e[cISO])},
            {"Latitude", PDBFlatitude, fix ? given(e[cLatitude]) : ""},
            {"Longitude", PDBFlongitude, fix ? given(e[cLongitude]) : ""},
            {"Altitude", PDBFaltitude, given(e[cAltitude])},
            {"Bearing", PDBFbearing, bearing},
            {"XAngle", PDBFxangle, given(e[cFOV])},
            {"Focus", PDBFfocus, given(e[cDistance])}};
}

// Picks the comparison from the wanted text and from what the field holds: absent, infinite, text
// or number. The order of the branches matters, because the last one parses the wanted text with
// std::stod, which throws on an empty string.
void expectFields(const DBRecord& r, const std::vector<Want>& want)
{
    for (const Want& w : want) {
        const DBField& f = PDBgetField(r, w.field);
        // The name is a char pointer, so wrapping the literal in std::string makes this compare
        // text rather than addresses.
        if (w.name == std::string("CapDate") && w.value.empty())
            continue; // the file's time stands in
        if (w.value.empty()) {
            EXPECT_EQ(f.GetNV(), 0) << w.name << " is " << str(r, w.field);
        } else if (w.value == "inf") {
            // std::stod would read "inf" as infinity and so make the tolerance below infinite too,
            // which any finite number would pass. The displayed text is compared instead.
            EXPECT_EQ(shown(r, w.field), "inf") << w.name;
        } else if (f.GetDT() == DBDTstring || f.GetNV() == 0) {
            // A numeric field without a value also comes here, so the failure reads "<unset>"
            // against the wanted text and GetFloat is not called on an empty field.
            EXPECT_EQ(str(r, w.field), w.value) << w.name;
        } else {
            // std::stod stops at the first character that is not part of the number, so only the
            // first of two numbers counts.
            const double v = std::stod(w.value); // FOV adds a second number
            // The tolerance is 0.0001 for values up to 1 and relative above that: a bearing of
            // 212.87 may be off by about 0.021.
            EXPECT_NEAR(f.GetFloat(0), v, 1e-4 * std::max(1.0, std::fabs(v))) << w.name;
        }
    }
}

// A TIFF as libtiff writes one with an EXIF directory: its offset has the
// type IFD (13). (libtiff 4.5 leaks when it writes a GPS directory after
// an EXIF one, so the GPS offset's type is left to the parser's tests.)
bool writeIfdOffsetTiff(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_MAKE, "Tiffmaker");
    TIFFSetField(tif, TIFFTAG_MODEL, "T-13");
    // Zero holds the place until the EXIF directory is written and its offset is known. The cast
    // matters: the call is variadic and libtiff fetches 64 bits for this tag, so a plain int would
    // have the wrong width.
    TIFFSetField(tif, TIFFTAG_EXIFIFD, (uint64_t)0);
    uint8_t row[8 * 3] = {};
    // Once ok turns false, the && chains skip the remaining writes, yet control still reaches
    // TIFFClose and the handle is released.
    bool ok = true;
    for (uint32_t y = 0; y < 4; y++)
        ok = ok && TIFFWriteScanline(tif, row, y, 0) >= 0;
    // The image directory has to be written before the next call, which replaces the current
    // directory in memory with an empty EXIF one.
    ok = ok && TIFFWriteDirectory(tif);
    uint64_t exif = 0;
    // This call returns 0 on success, while the write calls around it return non-zero, hence the
    // comparison.
    ok = ok && TIFFCreateEXIFDirectory(tif) == 0;
    TIFFSetField(tif, EXIFTAG_EXPOSURETIME, 1.0 / 250);
    TIFFSetField(tif, EXIFTAG_FNUMBER, 5.6);
    uint16_t iso[1] = {400};
    // This tag takes a count and an array, since EXIF allows several ISO values.
    TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, iso);
    TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, "2021:06:07 08:09:10");
    // Writes the EXIF directory outside the chain of images and stores its file offset in exif.
    ok = ok && TIFFWriteCustomDirectory(tif, &exif);
    // Goes back to the image directory, so that the offset set next lands there and not in the
    // EXIF directory. The second TIFFWriteDirectory then stores the real offset in place of the
    // zero.
    ok = ok && TIFFSetDirectory(tif, 0);
    TIFFSetField(tif, TIFFTAG_EXIFIFD, exif);
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ok;
}

// One exiftool process tags every file of a group.
void tagGroup(const std::vector<std::string>& start, const std::vector<std::vector<std::string>>& files)
{
    // With no files, the pop_back below would take the last word of start instead of an -execute.
    if (files.empty())
        return;
    std::vector<std::string> args = start;
    for (const std::vector<std::string>& f : files) {
        args.insert(args.end(), f.begin(), f.end());
        args.push_back("-execute");
    }
    // -execute separates commands and the end of the arguments runs the last one, so the final
    // separator goes.
    args.pop_back();
    std::string err;
    EXPECT_EQ(bvtest::RunTool(args, nullptr, &err), 0) << err;
}

} // namespace

// Tags 16 files, eight orientation codes in each of two formats, and checks every record against
// the readings of both tools. Half of them are tagged a second time by exiv2, so that values laid
// out by either tool are covered.
TEST_F(GrokFiles, TaggedFilesReadAsExiftoolAndExiv2ReadThem)
{
    ASSERT_TRUE(bvtest::RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    ASSERT_TRUE(bvtest::RequireTool("exiftool", "libimage-exiftool-perl"));
    ASSERT_TRUE(bvtest::RequireTool("exiv2", "exiv2"));
    std::vector<std::string> paths, tagArgs = {"exiftool"};
    for (const char* suffix : {"jpg", "tif"})
        for (int code = 1; code <= 8; code++) {
            // Eight JPEG files come first and then eight TIFF files, so paths[k] carries code k %
            // 8 + 1. The loops below rely on this order.
            paths.push_back(make("t" + std::to_string(code) + "." + suffix));
            const std::vector<std::string> a = exiftoolTagArgs(paths.back(), tagsFor(code));
            tagArgs.insert(tagArgs.end(), a.begin(), a.end());
            tagArgs.push_back("-execute");
        }
    tagArgs.pop_back();
    ASSERT_EQ(bvtest::RunTool(tagArgs), 0);
    // Index 1 and index 9 both hold code 2, one as JPEG and one as TIFF. With eight codes to a
    // format, odd indexes are even codes in both.
    for (size_t k = 0; k < paths.size(); k++)
        if (k % 2 == 1) // even orientation codes: exiv2 tags over exiftool's
            tagWithExiv2(paths[k], tagsFor((int)(k % 8) + 1));
    // The order of this list gives e[0] to e[9] below their meaning. The Composite names ask for
    // coordinates already signed by their references.
    const auto et = exiftoolValues(
        paths, {"Orientation", "Make", "Model", "DateTimeOriginal", "ExposureTime", "FNumber",
                "ISO", "XResolution", "Composite:GPSLatitude", "Composite:GPSLongitude"});
    for (size_t k = 0; k < paths.size(); k++) {
        const std::string& p = paths[k];
        SCOPED_TRACE(p);
        DBRecord r;
        PgrokFile(&r, p.c_str());
        const std::vector<std::string>& e = et[k];
        // Compared with the known code first: if the tagging had failed, the record and the tools
        // could still agree with each other on a wrong one.
        EXPECT_EQ(recordCode(r), (int)(k % 8) + 1);
        EXPECT_EQ(std::to_string(recordCode(r)), e[0]);
        EXPECT_EQ(str(r, PDBFmake), e[1]);
        EXPECT_EQ(str(r, PDBFmodel), e[2]);
        EXPECT_EQ(str(r, PDBFcapdate), e[3]);
        // The tolerance is tight because the exposures are short, down to 1/1000 s for code 8.
        EXPECT_NEAR(num(r, PDBFexptime), std::stod(e[4]), 1e-6);
        EXPECT_NEAR(num(r, PDBFaperture), std::stod(e[5]), 1e-4);
        EXPECT_NEAR(num(r, PDBFasa), std::stod(e[6]), 1e-3);
        EXPECT_NEAR(num(r, PDBFxdensity), std::stod(e[7]), 1e-3);
        EXPECT_NEAR(num(r, PDBFlatitude), std::stod(e[8]), 1e-4);
        EXPECT_NEAR(num(r, PDBFlongitude), std::stod(e[9]), 1e-4);

        const auto ev = exiv2Values(p);
        EXPECT_EQ(recordCode(r), std::stoi(ev.at("Image.Orientation")));
        EXPECT_EQ(str(r, PDBFmake), ev.at("Image.Make"));
        EXPECT_EQ(str(r, PDBFmodel), ev.at("Image.Model"));
        EXPECT_EQ(str(r, PDBFcapdate), ev.at("Photo.DateTimeOriginal"));
        EXPECT_NEAR(num(r, PDBFexptime), rational(ev.at("Photo.ExposureTime")), 1e-6);
        EXPECT_NEAR(num(r, PDBFaperture), rational(ev.at("Photo.FNumber")), 1e-4);
        // exiv2 prints the ISO speed as a plain integer, without the slash that rational() needs.
        EXPECT_NEAR(num(r, PDBFasa), std::stod(ev.at("Photo.ISOSpeedRatings")), 1e-3);
        EXPECT_NEAR(num(r, PDBFxdensity), rational(ev.at("Image.XResolution")), 1e-3);
        EXPECT_NEAR(num(r, PDBFlatitude), degrees(ev, "GPSLatitude", "GPSLatitudeRef"), 1e-4);
        EXPECT_NEAR(num(r, PDBFlongitude), degrees(ev, "GPSLongitude", "GPSLongitudeRef"), 1e-4);
        // The size comes from the image itself, 64x48 being the default of make(), and must
        // survive the tagging.
        EXPECT_EQ(PDBgetField(r, PDBFxsize).GetInt(0), 64);
        EXPECT_EQ(PDBgetField(r, PDBFysize).GetInt(0), 48);
    }
}

TEST_F(GrokFiles, DeviceFilesReadAsExiftoolReadsThem)
{
    ASSERT_TRUE(bvtest::RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    ASSERT_TRUE(bvtest::RequireTool("exiftool", "libimage-exiftool-perl"));
    const std::string config = dir + "/parts.config";
    ASSERT_TRUE(bvtest::WriteFile(config, kPartsConfig));
    std::vector<std::string> paths, why;
    std::vector<std::vector<std::string>> plain, parts;
    for (const char* suffix : {"jpg", "tif"}) {
        // Each format is converted once and its bytes are copied for every row, which saves
        // starting ImageMagick for each file.
        const std::string blank = bvtest::ReadFile(make(std::string("blank.") + suffix, "16x12"));
        for (size_t k = 0; k < std::size(kDeviceFiles); k++) {
            const DeviceFile& d = kDeviceFiles[k];
            paths.push_back(dir + "/d" + std::to_string(k) + "." + suffix);
            why.push_back(d.why);
            ASSERT_TRUE(bvtest::WriteFile(paths.back(), blank));
            std::vector<std::string> args = {"-q", "-overwrite_original", "-n"};
            args.insert(args.end(), d.tags.begin(), d.tags.end());
            // The path closes one complete exiftool command. tagGroup adds the separators between
            // commands.
            args.push_back(paths.back());
            (d.parts ? parts : plain).push_back(args);
        }
    }
    tagGroup({"exiftool"}, plain);
    tagGroup({"exiftool", "-config", config}, parts);
    // This file has no row in kDeviceFiles. It goes in last, after the groups are tagged, so
    // exiftool does not rewrite it and et.back() is its row.
    paths.push_back(dir + "/ifd-offsets.tif");
    why.push_back("an EXIF offset of the type IFD");
    ASSERT_TRUE(writeIfdOffsetTiff(paths.back()));

    const auto et = exiftoolValues(paths, kDeviceTags);
    for (size_t k = 0; k < paths.size(); k++) {
        SCOPED_TRACE(paths[k] + ": " + why[k]);
        DBRecord r;
        PgrokFile(&r, paths[k].c_str());
        expectFields(r, wantFor(et[k]));
    }
    // The rows above must hold what they stand for.
    EXPECT_EQ(et[0][cImgDirection], "32.87");
    // These indexes are positions in kDeviceFiles, valid because the JPEG files come first. A row
    // inserted higher up in the table shifts them.
    EXPECT_EQ(et[2][cStatus], "V");
    EXPECT_EQ(et[7][cDigitized], "2002:12:08 12:00:00");
    // Shows that exiftool followed the offset of type IFD. Otherwise the expected value would be
    // empty and the test would ask for an unset aperture.
    EXPECT_NE(given(et.back()[cFNumber]), "");
}

// EXIF's own infinity, a numerator of 0xFFFFFFFF, which exiftool prints
// as the number, and exiftool's 1/0: both show as exiftool shows 1/0, and
// the catalog keeps a finite number, which every reader of it takes.
TEST_F(GrokFiles, InfiniteSubjectDistanceShownAsInfinity)
{
    ASSERT_TRUE(bvtest::RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    ASSERT_TRUE(bvtest::RequireTool("exiftool", "libimage-exiftool-perl"));
    std::vector<std::string> paths;
    std::vector<std::vector<std::string>> tags;
    for (const char* suffix : {"jpg", "tif"})
        for (const char* distance : {"4294967295", "inf"}) {
            // For each format the numeric distance comes before "inf", so even indexes hold
            // 4294967295, which is 0xFFFFFFFF, and odd ones hold 1/0.
            paths.push_back(make(std::string("far-") + distance + "." + suffix, "16x12"));
            tags.push_back({"-q", "-overwrite_original", "-n",
                            std::string("-SubjectDistance=") + distance, paths.back()});
        }
    tagGroup({"exiftool"}, tags);
    const auto et = exiftoolValues(paths, {"SubjectDistance"});
    for (size_t k = 0; k < paths.size(); k++) {
        SCOPED_TRACE(paths[k]);
        EXPECT_EQ(et[k][0], k % 2 == 0 ? "4294967295" : "inf");
        DBRecord r;
        PgrokFile(&r, paths[k].c_str());
        EXPECT_EQ(shown(r, PDBFfocus), "inf");
        EXPECT_EQ(num(r, PDBFfocus), PDBFocusInfinity);
        // The check above would also pass if PDBFocusInfinity were itself infinite, so finiteness
        // is tested separately.
        EXPECT_TRUE(std::isfinite(num(r, PDBFfocus)));
    }
}

// The EXIF block of a camera file with damaged values, as found in a
// public collection: an exposure of 0/10000 beside an APEX shutter value of
// 0, a capture date of February 30, a GPS date stamp with an impossible
// day, and a receiver at 0 degrees south and west, below sea level by 0.
std::vector<uint8_t> damagedExif()
{
    // The links matter: 34665 and 34853 are the TIFF tags that point from the main directory to
    // the EXIF and GPS directories, and a reader finds their contents only through them.
    TiffBuilder tb;
    const int ifd0 = tb.AddIfd();
    tb.Ascii(ifd0, 271, "Damaged");
    tb.Ascii(ifd0, 272, "D-1");
    const int exif = tb.AddIfd(false);
    tb.Link(ifd0, 34665, exif);
    const int gps = tb.AddIfd(false);
    tb.Link(ifd0, 34853, gps);
    // Numbers go in as numerator and denominator pairs, so this is the single rational 0/10000.
    tb.Rationals(exif, 33434, {0, 10000});
    tb.Rationals(exif, 33437, {28, 10});
    tb.Ascii(exif, 36867, "2014:02:30 10:20:30");
    // Type 10 is the signed rational that EXIF prescribes for APEX values. An APEX shutter value
    // of 0 means 2^-0, or 1 second, which looks plausible but must not be taken as the exposure.
    tb.Rationals(exif, 37377, {0, 1}, 10);
    tb.Ascii(gps, 1, "S");
    tb.Rationals(gps, 2, {0, 1, 0, 1, 0, 1});
    tb.Ascii(gps, 3, "W");
    tb.Rationals(gps, 4, {0, 1, 0, 1, 0, 1});
    // An altitude reference of 1 means below sea level, so the altitude of 0 that follows can turn
    // into a negative zero, as the zero degrees south and west can.
    tb.Bytes(gps, 5, {1});
    tb.Rationals(gps, 6, {0, 1});
    tb.Rationals(gps, 7, {10, 1, 20, 1, 30, 1});
    tb.Ascii(gps, 29, "2014:09:259");
    return tb.Build();
}

// Separates values that are impossible, which must leave a field unset, from zeros that are real
// readings and must be kept.
TEST_F(GrokFiles, DamagedCameraValuesAreNoValue)
{
    ASSERT_TRUE(bvtest::RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    ASSERT_TRUE(bvtest::RequireTool("exiftool", "libimage-exiftool-perl"));
    const std::string p = make("damaged.jpg", "16x12");
    // Arguments are evaluated before the call, so the old bytes are read in full before WriteFile
    // replaces the same file.
    ASSERT_TRUE(bvtest::WriteFile(p, WithExifSegment(bvtest::ReadFile(p), damagedExif())));
    // The file holds what it stands for, as exiftool -n reads it.
    const std::vector<std::string> e = exiftoolValues(
        {p}, {"ExposureTime", "ShutterSpeedValue", "DateTimeOriginal", "GPSDateStamp",
              "GPSLatitude", "GPSLongitude", "GPSAltitude", "FNumber"})[0];
    EXPECT_EQ(e[0], "0");
    EXPECT_EQ(e[1], "1");
    EXPECT_EQ(e[2], "2014:02:30 10:20:30");
    EXPECT_EQ(e[3], "2014:09:259");
    EXPECT_EQ(std::stod(e[4]), 0);
    EXPECT_EQ(std::stod(e[5]), 0);
    EXPECT_EQ(std::stod(e[6]), 0);
    EXPECT_EQ(e[7], "2.8");

    DBRecord r;
    PgrokFile(&r, p.c_str());
    EXPECT_EQ(str(r, PDBFmake), "Damaged");
    // The aperture sits in the same EXIF directory as the damaged exposure and must still be read:
    // 28/10 is 2.8.
    EXPECT_FLOAT_EQ(num(r, PDBFaperture), 2.8f);
    EXPECT_EQ(PDBgetField(r, PDBFexptime).GetNV(), 0) << shown(r, PDBFexptime);
    EXPECT_EQ(PDBgetField(r, PDBFstonits).GetNV(), 0);
    // The GPS time of 10:20:30 is valid, but without a usable day it makes no date.
    EXPECT_EQ(PDBgetField(r, PDBFgmtdate).GetNV(), 0) << str(r, PDBFgmtdate);
    EXPECT_NE(str(r, PDBFcapdate).rfind("2014:02:30", 0), 0u); // the file's time stands in
    // Zero is a position on the equator and the prime meridian, not a missing value. Each field
    // must hold one number and show as "0", not "-0", although the references S, W and below sea
    // level negate it.
    for (PDBFieldID id : {PDBFlatitude, PDBFlongitude, PDBFaltitude}) {
        ASSERT_EQ(PDBgetField(r, id).GetNV(), 1) << id;
        EXPECT_EQ(shown(r, id), "0") << id;
    }
}

// As a camera with a GPS receiver left it (big-endian): the GPS
// directory's offset stored as SLONG, a 20-character date stamp holding
// the time too, a processing method without its character-code prefix,
// and ISO, Flash and LightSource stored as LONG.
std::vector<uint8_t> offStandardCameraExif()
{
    TiffBuilder tb(false);
    const int ifd0 = tb.AddIfd();
    tb.Ascii(ifd0, 271, "Canon");
    tb.Ascii(ifd0, 272, "Canon PowerShot S5 IS");
    const int exif = tb.AddIfd(false);
    tb.Link(ifd0, 34665, exif);
    const int gps = tb.AddIfd(false);
    // Type 9 is SLONG, where an unsigned LONG is usual. A reader that insists on the usual type
    // would lose the whole GPS directory.
    tb.Link(ifd0, 34853, gps, 9);
    tb.Rationals(exif, 33434, {1, 250});
    tb.Rationals(exif, 33437, {40, 10});
    tb.Longs(exif, 34855, {400});
    tb.Longs(exif, 37384, {1});
    tb.Longs(exif, 37385, {16});
    tb.Bytes(gps, 0, {2, 2, 0, 0});
    tb.Ascii(gps, 1, "N");
    // 36 degrees, 26 minutes and 54 seconds: 36 + 0.433333 + 0.015 = 36.448333. The longitude
    // below is 116 + 0.85 + 0.005 = 116.855, negative because it is west.
    tb.Rationals(gps, 2, {36, 1, 26, 1, 54, 1});
    tb.Ascii(gps, 3, "W");
    tb.Rationals(gps, 4, {116, 1, 51, 1, 18, 1});
    tb.Bytes(gps, 5, {1});
    // 1428/100 is 14.28 metres, which the reference of 1 above turns into -14.28.
    tb.Rationals(gps, 6, {1428, 100});
    tb.Rationals(gps, 7, {9, 1, 54, 1, 28, 1});
    tb.Ascii(gps, 18, "WGS-84");
    const std::string method = "HYBRID-FIX";
    // Type 7 is UNDEFINED, plain bytes without a terminating zero. EXIF expects an eight-byte
    // character code in front of the text.
    tb.Bytes(gps, 27, std::vector<uint8_t>(method.begin(), method.end()), 7);
    tb.Ascii(gps, 29, "2008:05:08 09:54:28");
    return tb.Build();
}

// One tag of an unusual type or length must not make the reader drop its neighbours. The record is
// checked for the odd tags and for ordinary ones such as model and aperture.
TEST_F(GrokFiles, OffStandardTagsCostNothingElse)
{
    ASSERT_TRUE(bvtest::RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    ASSERT_TRUE(bvtest::RequireTool("exiftool", "libimage-exiftool-perl"));
    const std::string p = make("gps.jpg", "16x12");
    ASSERT_TRUE(bvtest::WriteFile(p, WithExifSegment(bvtest::ReadFile(p), offStandardCameraExif())));
    // The row is copied out of the temporary result, which is gone after this statement.
    const std::vector<std::string> e = exiftoolValues(
        {p}, {"GPSLatitude", "GPSLongitude", "GPSAltitude", "GPSAltitudeRef", "GPSDateStamp",
              "GPSTimeStamp", "ISO", "Flash", "LightSource"})[0];
    EXPECT_NEAR(std::stod(e[0]), 36.448333, 1e-6);
    EXPECT_NEAR(std::stod(e[1]), -116.855, 1e-6);
    EXPECT_EQ(e[2], "-14.28");
    EXPECT_EQ(e[3], "1");
    EXPECT_EQ(e[4], "2008:05:08 09:54:28");
    EXPECT_EQ(e[5], "09:54:28");
    EXPECT_EQ(e[6], "400");
    EXPECT_EQ(e[7], "16");
    EXPECT_EQ(e[8], "1");

    DBRecord r;
    PgrokFile(&r, p.c_str());
    EXPECT_EQ(str(r, PDBFmodel), "Canon PowerShot S5 IS");
    EXPECT_NEAR(num(r, PDBFlatitude), 36.448333, 1e-4);
    EXPECT_NEAR(num(r, PDBFlongitude), -116.855, 1e-4);
    EXPECT_NEAR(num(r, PDBFaltitude), -14.28, 1e-4);
    // The date stamp already holds the time that the separate GPS time tag repeats, so the record
    // must carry it once.
    EXPECT_EQ(str(r, PDBFgmtdate), "2008:05:08 09:54:28");
    EXPECT_FLOAT_EQ(num(r, PDBFasa), 400);
    // The number of values is asserted first, so an unset field ends the test here instead of
    // being read as a number.
    ASSERT_EQ(PDBgetField(r, PDBFflash).GetNV(), 1);
    EXPECT_EQ(PDBgetField(r, PDBFflash).GetInt(0), 16);
    ASSERT_EQ(PDBgetField(r, PDBFwhitebal).GetNV(), 1);
    EXPECT_EQ(PDBgetField(r, PDBFwhitebal).GetInt(0), 1);
    EXPECT_FLOAT_EQ(num(r, PDBFaperture), 4);
}

TEST_F(GrokFiles, EveryStandardFormatFillsSizeAndFormat)
{
    // OpenEXR support comes in a package of its own, so having the convert command does not prove
    // that p.exr can be made.
    ASSERT_TRUE(bvtest::RequireMagickCoder("EXR", "libmagickcore-6.q16hdri-6-extra"));
    const struct {
        const char* name;
        const char* format;
    } cases[] = {
        {"p.jpg", "JPEG"}, {"p.tif", "TIFF"}, {"p.hdr", "Radiance"}, {"p.exr", "EXR"},
        {"p.bmp", "BMP"},
    };
    for (const auto& c : cases) {
        const std::string p = make(c.name, "24x16");
        DBRecord r;
        PgrokFile(&r, p.c_str());
        EXPECT_EQ(PDBgetField(r, PDBFxsize).GetInt(0), 24) << c.name;
        EXPECT_EQ(PDBgetField(r, PDBFysize).GetInt(0), 16) << c.name;
        // rfind with position 0 can match only at the start, so this tests for a prefix: the
        // format name, a space and then details that are not compared.
        EXPECT_EQ(str(r, PDBFformat).rfind(std::string(c.format) + " ", 0), 0u)
            << c.name << ": " << str(r, PDBFformat);
        // The record holds the bare file name, without the temporary directory.
        EXPECT_EQ(str(r, PDBFfile), c.name);
        EXPECT_TRUE(PDBgetField(r, PDBFhashval).GetNV() > 0);
    }
}

// Sends a record through PsetInfo and the TIFF writer, then reads the file with PgrokFile and with
// both tools. The tools catch an error that our writer and reader would share and so cancel out.
TEST_F(GrokFiles, WrittenRecordReadsBack)
{
    DBRecord r(&PDBFInfo);
    r.SetField(PDBForient, 90);
    // A rotation of 90 together with flip 2 is EXIF code 7, which tests that both fields are
    // merged into one tag and not just the rotation.
    r.SetField(PDBFflip, 2); // code 7
    r.SetField(PDBFxsize, 32);
    r.SetField(PDBFysize, 24);
    r.SetField(PDBFcapdate, "2011:02:03 04:05:06");
    r.SetField(PDBFsource, IISdigicam);
    r.SetField(PDBFmake, "Writer Make");
    r.SetField(PDBFmodel, "Writer Model");
    r.SetField(PDBFxdensity, 240.f);
    r.SetField(PDBFydensity, 240.f);
    r.SetField(PDBFstonits, 179.f);
    r.SetField(PDBFowner, "Some Owner");
    const char* history[] = {"EXPOSURE=1.5", "made in a test"};
    r.SetField(PDBFhistory, history, 2);

    _ImgStruct im = {32, 24, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(PsetImage(&im, PsRGB(10, 200, 30)));
    _ImgWriteBuf wb;
    ASSERT_TRUE(PsetWriteBuf(&wb, &im));
    // PsetInfo fills wb.info from the record, and what it returns is the pixel aspect the writer
    // is given.
    wb.pixaspect = PsetInfo(&wb.info, r);
    const std::string p = dir + "/written.tif";
    ASSERT_GT(IWInterfaceTIFF.writeImage(p.c_str(), &wb), 0);
    // The write buffer was set up from im, so the image is freed only after the file is written.
    PfreeImage(&im);

    DBRecord back;
    PgrokFile(&back, p.c_str());
    EXPECT_EQ(recordCode(back), 7);
    EXPECT_EQ(str(back, PDBFcapdate), "2011:02:03 04:05:06");
    EXPECT_EQ(str(back, PDBFmake), "Writer Make");
    EXPECT_EQ(str(back, PDBFmodel), "Writer Model");
    EXPECT_FLOAT_EQ(num(back, PDBFxdensity), 240.f);
    EXPECT_FLOAT_EQ(num(back, PDBFydensity), 240.f);
    EXPECT_FLOAT_EQ(num(back, PDBFstonits), 179.f);
    EXPECT_EQ(str(back, PDBFowner), "Some Owner");
    const DBField& h = PDBgetField(back, PDBFhistory);
    ASSERT_EQ(h.GetNV(), 2);
    // The order is part of the check: "EXPOSURE=1.5" was set first but comes back last.
    EXPECT_STREQ(h.GetString(0), "made in a test");
    EXPECT_STREQ(h.GetString(1), "EXPOSURE=1.5");

    ASSERT_TRUE(bvtest::RequireTool("exiftool", "libimage-exiftool-perl"));
    ASSERT_TRUE(bvtest::RequireTool("exiv2", "exiv2"));
    const std::vector<std::string> et =
        exiftoolValues({p}, {"Orientation", "ModifyDate", "Make", "Model", "XResolution"})[0];
    EXPECT_EQ(et[0], "7");
    // The capture date is stored in the main directory's DateTime tag, which exiftool calls
    // ModifyDate and exiv2 Image.DateTime.
    EXPECT_EQ(et[1], "2011:02:03 04:05:06");
    EXPECT_EQ(et[2], "Writer Make");
    EXPECT_EQ(et[3], "Writer Model");
    EXPECT_EQ(et[4], "240");
    const auto ev = exiv2Values(p);
    EXPECT_EQ(ev.at("Image.Orientation"), "7");
    EXPECT_EQ(ev.at("Image.DateTime"), "2011:02:03 04:05:06");
    EXPECT_EQ(ev.at("Image.Make"), "Writer Make");
    EXPECT_EQ(ev.at("Image.Model"), "Writer Model");
    // The quotient is compared, so the test does not depend on which numerator and denominator the
    // writer chose.
    EXPECT_DOUBLE_EQ(rational(ev.at("Image.XResolution")), 240.0);
}

// Our OpenEXR and Radiance writers carry more of a record than TIFF does.
TEST_F(GrokFiles, HdrFilesCarryTheirFields)
{
    DBRecord r(&PDBFInfo);
    r.SetField(PDBFstonits, 179.f);
    r.SetField(PDBFcapdate, "2012:03:04 05:06:07");
    r.SetField(PDBFlatitude, -33.5f);
    r.SetField(PDBFlongitude, 151.25f);
    r.SetField(PDBFxdensity, 150.f);
    r.SetField(PDBFexptime, 0.5f);
    r.SetField(PDBFaperture, 8.f);
    r.SetField(PDBFasa, 200.f);
    r.SetField(PDBFfocus, 3.f);
    r.SetField(PDBFowner, "HDR Owner");
    r.SetField(PDBForient, 180);
    // Four different numbers, so that values swapped or dropped on the way can be noticed.
    const int crop[4] = {2, 1, 20, 14};
    r.SetField(PDBFcrop, crop, 4);
    // One image and one write buffer serve both writers, so any difference between the two files
    // comes from the formats.
    _ImgStruct im = {24, 16, &ICS_RGB709, 0, nullptr, nullptr};
    ASSERT_TRUE(PsetImage(&im, PgraY(0.25f)));
    _ImgWriteBuf wb;
    ASSERT_TRUE(PsetWriteBuf(&wb, &im));
    wb.pixaspect = PsetInfo(&wb.info, r);

    const std::string exr = dir + "/w.exr", hdr = dir + "/w.hdr";
    ASSERT_GT(IWInterfaceEXR.writeImage(exr.c_str(), &wb), 0);
    ASSERT_GT(IWInterfaceRad.writeImage(hdr.c_str(), &wb), 0);
    PfreeImage(&im);

    DBRecord e;
    PgrokFile(&e, exr.c_str());
    EXPECT_EQ(str(e, PDBFformat).rfind("EXR ", 0), 0u) << str(e, PDBFformat);
    EXPECT_FLOAT_EQ(num(e, PDBFstonits), 179.f);
    EXPECT_EQ(str(e, PDBFcapdate), "2012:03:04 05:06:07");
    EXPECT_FLOAT_EQ(num(e, PDBFlatitude), -33.5f);
    EXPECT_FLOAT_EQ(num(e, PDBFlongitude), 151.25f);
    EXPECT_FLOAT_EQ(num(e, PDBFxdensity), 150.f);
    EXPECT_FLOAT_EQ(num(e, PDBFexptime), 0.5f);
    EXPECT_FLOAT_EQ(num(e, PDBFaperture), 8.f);
    EXPECT_FLOAT_EQ(num(e, PDBFasa), 200.f);
    EXPECT_FLOAT_EQ(num(e, PDBFfocus), 3.f);
    EXPECT_EQ(str(e, PDBFowner), "HDR Owner");
    const DBField& c = PDBgetField(e, PDBFcrop);
    // The count is asserted before the first and the last value are read by index.
    ASSERT_EQ(c.GetNV(), 4);
    EXPECT_EQ(c.GetInt(0), 2);
    EXPECT_EQ(c.GetInt(3), 14);

    DBRecord h;
    PgrokFile(&h, hdr.c_str());
    EXPECT_EQ(str(h, PDBFformat).rfind("Radiance ", 0), 0u) << str(h, PDBFformat);
    EXPECT_EQ(PDBgetField(h, PDBFxsize).GetInt(0), 24);
    // The brightness scale is allowed a deviation of 0.01 in the Radiance file, where the OpenEXR
    // file has to return it to float precision.
    EXPECT_NEAR(num(h, PDBFstonits), 179.f, 0.01f);
}
