// Record fields from image files through a stand-in reader that delivers
// whatever each case needs, and a record's fields back into writer
// information.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "picache.h"
#include "system.h"

namespace {

// What the stand-in reader reports for the next file it opens.
struct FakeFile {
    int xres = 40, yres = 30;
    float pixaspect = 1.f;
    _ImgColorSpace cs = ICS_sRGB;
    // When null, the expected format text is built from the colour space; otherwise this text
    // takes its place.
    const char* description = nullptr;
    bool hasInfo = true;
    // Any value but 0 makes fakeInfo fail and leave the caller's structure untouched.
    int infoResult = 0;
    _ImgInfo info = {};
};
// The reader functions receive no pointer to test data, so they read this global. A test must fill
// it before the file is opened, and SetUp resets it.
FakeFile gFake;

// Declared ahead because the reader tables name this function and its body in turn refers to the
// tables.
_ImgReader* fakeOpen(const char* path);
int fakeInfo(_ImgReader*, _ImgInfo* info)
{
    if (gFake.infoResult == 0)
        *info = gFake.info;
    return gFake.infoResult;
}
// Matches the new in fakeOpen, so a reader must be closed exactly once.
void fakeClose(_ImgReader* ir) { delete ir; }

// The part before the dot appears as the format name in the records, and the part after it is the
// file suffix.
const IRInterface fakeReader = {"FAKE.fakeimg", fakeOpen, nullptr, fakeInfo, nullptr,
                                nullptr,        nullptr,  fakeClose};
// Has no information function, so files with this suffix can give only what fakeOpen sets.
const IRInterface fakeBare = {"BARE.bareimg", fakeOpen, nullptr, nullptr, nullptr,
                              nullptr,        nullptr,  fakeClose};

// One function serves both suffixes and picks the table by looking for .bareimg in the path. Size,
// aspect and colour space are taken from gFake at this moment, while the information is read
// later, when fakeInfo is called.
_ImgReader* fakeOpen(const char* path)
{
    const bool bare = std::strstr(path, ".bareimg") != nullptr;
    _ImgReader* ir = new _ImgReader(bare ? &fakeBare : &fakeReader, path);
    ir->xres = gFake.xres;
    ir->yres = gFake.yres;
    ir->pixaspect = gFake.pixaspect;
    ir->cs = gFake.cs;
    ir->description = gFake.description;
    return ir;
}

// Gives each test a temporary directory, a message capture and a fresh gFake, with helpers that
// write a file and read it into a record.
struct Grok : testing::Test {
    bvtest::TempDir tmp;
    std::string dir;
    bvtest::MessageCapture cap;

    void SetUp() override
    {
        PaddIReaderI(&fakeReader);
        PaddIReaderI(&fakeBare);
        gFake = FakeFile();
        gFake.info = defImgInfo;
        gFake.info.flags = 0;
        ASSERT_FALSE(tmp.path().empty());
        dir = tmp.path();
    }

    // Writes the file anew on each call and returns its full path. The content is 11 bytes long,
    // which the byte count test relies on.
    std::string file(const char* name = "pic.fakeimg")
    {
        const std::string p = dir + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the content is on
        // disk before the path is used.
        std::ofstream(p) << "fake pixels";
        return p;
    }
    DBRecord grok(const char* name = "pic.fakeimg")
    {
        DBRecord r;
        PgrokFile(&r, file(name).c_str());
        return r;
    }
};

// Value i of a field as text. A field with too few values gives "<unset>", so a missing field
// fails the comparison with a readable message.
std::string text(const DBRecord& r, PDBFieldID id, int i = 0)
{
    const DBField& f = PDBgetField(r, id);
    return i < f.GetNV() ? f.GetString(i) : "<unset>";
}

bool has(const DBRecord& r, PDBFieldID id) { return PDBgetField(r, id).GetNV() > 0; }

} // namespace

TEST_F(Grok, FileFactsAndBinding)
{
    DBRecord r = grok();
    // The record starts without a field table, and PgrokFile has to attach the standard one.
    EXPECT_EQ(r.GetFieldInfo(), &PDBFInfo);
    EXPECT_EQ(text(r, PDBFfile), "pic.fakeimg");
    EXPECT_EQ(text(r, PDBFlocation), dir);
    EXPECT_EQ(PDBgetField(r, PDBFnbytes).GetInt(0), 11);
    EXPECT_TRUE(has(r, PDBFhashval));
    char date[CVTDATE_SIZE];
    // With no date in the image information, the capture date comes from the file's own time.
    cvtdate(date, getfiletime((dir + "/pic.fakeimg").c_str()));
    EXPECT_EQ(text(r, PDBFcapdate), date);
    EXPECT_EQ(PDBgetField(r, PDBFxsize).GetInt(0), 40);
    EXPECT_EQ(PDBgetField(r, PDBFysize).GetInt(0), 30);

    // An earlier CapDate stays with file facts; metadata replaces it.
    DBRecord kept(&PDBFInfo);
    kept.SetField(PDBFcapdate, "1999:01:02 03:04:05");
    // Called alone, recordFileInfo must respect a date that is already there. Only PgrokFile
    // below, with a date from the image, may replace it.
    recordFileInfo(&kept, file().c_str());
    EXPECT_EQ(text(kept, PDBFcapdate), "1999:01:02 03:04:05");
    gFake.info.flags = IIFcapdate;
    std::strcpy(gFake.info.capdate, "2009:05:06 07:08:09");
    PgrokFile(&kept, file().c_str());
    EXPECT_EQ(text(kept, PDBFcapdate), "2009:05:06 07:08:09");
}

TEST_F(Grok, FormatTextNamesSamplesAndLayout)
{
    static const std::string longText(300, 'd');
    // Bit counts are sample size times channels: three ushort samples give 48, four bytes give 32.
    // Float samples read "real" without a count, some layouts give a count without a name, and
    // unknown codes leave only the format name. The last case shows the text cut at 127
    // characters.
    const struct {
        int dtype, format;
        const char* description;
        std::string want;
    } cases[] = {
        {IDTubyte, IPFrgb, nullptr, "FAKE 24-bit RGB"},
        {IDTushort, IPFrgb, nullptr, "FAKE 48-bit RGB"},
        {IDTfloat, IPFrgb, nullptr, "FAKE real RGB"},
        {IDTubyte, IPFgray, nullptr, "FAKE 8-bit grayscale"},
        {IDTushort, IPFgray, nullptr, "FAKE 16-bit grayscale"},
        {IDTfloat, IPFxyz, nullptr, "FAKE real XYZ"},
        {IDTubyte, IPFcmyk, nullptr, "FAKE 32-bit CMYK"},
        {IDTubyte, IPFcmy, nullptr, "FAKE 24-bit CMY"},
        {IDTubyte, IPFrgba, nullptr, "FAKE 32-bit"},
        {IDTint, IPFdepth, nullptr, "FAKE 32-bit depth"},
        {IDTubyte, IPFalpha, nullptr, "FAKE 8-bit alpha"},
        {IDTfloat, IPFuv, nullptr, "FAKE real"},
        {IDTushort, IPFvector, nullptr, "FAKE 48-bit"},
        {9, 99, nullptr, "FAKE"},
        {IDTubyte, IPFrgb, "RLE-Log Luv", "FAKE RLE-Log Luv"},
        {IDTubyte, IPFrgb, longText.c_str(), ("FAKE " + longText).substr(0, 127)},
    };
    for (const auto& c : cases) {
        gFake.cs.dtype = c.dtype;
        gFake.cs.format = c.format;
        gFake.description = c.description;
        EXPECT_EQ(text(grok(), PDBFformat), c.want);
    }
}

TEST_F(Grok, OrientationCodesGiveTurnAndFlip)
{
    // Indexed by orientation code; the loop starts at 2, so the first two entries are not used.
    // Code 4, a top to bottom mirror in the TIFF numbering, is held as a half turn with flip 1.
    const int turn[9] = {0, 0, 0, 180, 180, 270, 90, 90, 270};
    const int flip[9] = {0, 0, 1, 0, 1, 2, 0, 2, 0};
    gFake.info.flags = IIForient;
    for (int code = 2; code <= 8; code++) {
        gFake.info.orient = code;
        DBRecord r = grok();
        EXPECT_EQ(PDBgetField(r, PDBForient).GetInt(0), turn[code]) << code;
        EXPECT_EQ(PDBgetField(r, PDBFflip).GetInt(0), flip[code]) << code;
        // The record's state gives back the code it came from.
        r.SetField(PDBFxsize, 4);
        // The way back works because codes 2 to 8 each have a different pair of turn and flip.
        EXPECT_EQ(PorientCode(POrient(&r)), code);
    }
    // Code 1 means upright and the others lie outside 1 to 8. None of them may overwrite an
    // orientation the record already has, so the record starts with values that would show a
    // change.
    for (int code : {1, 0, 9, -3}) {
        DBRecord r(&PDBFInfo);
        r.SetField(PDBForient, 270);
        r.SetField(PDBFflip, 2);
        gFake.info.orient = code;
        PgrokFile(&r, file().c_str());
        EXPECT_EQ(PDBgetField(r, PDBForient).GetInt(0), 270) << code;
        EXPECT_EQ(PDBgetField(r, PDBFflip).GetInt(0), 2) << code;
    }
}

TEST_F(Grok, CropOnlyInsideTheImage)
{
    // Edges are given as left, right, top, bottom, with right and bottom exclusive: 0, 40, 0, 30
    // is the whole 40 by 30 image. One column or row more, a negative edge, an empty width and
    // reversed rows are all refused.
    const struct {
        _ImgRect crop;
        bool stored;
    } cases[] = {
        {{0, 40, 0, 30}, true},  {{2, 10, 3, 9}, true},   {{0, 41, 0, 30}, false},
        {{0, 40, 0, 31}, false}, {{-1, 40, 0, 30}, false}, {{5, 5, 0, 30}, false},
        {{0, 40, 9, 2}, false},
    };
    gFake.info.flags = IIFcrop;
    for (const auto& c : cases) {
        gFake.info.crop = c.crop;
        DBRecord r = grok();
        const DBField& f = PDBgetField(r, PDBFcrop);
        // Stops here on a wrong count, before the values are read by index.
        ASSERT_EQ(f.GetNV(), c.stored ? 4 : 0);
        if (c.stored) {
            // The record holds the edges as left, top, right, bottom, so the crop 2, 10, 3, 9 is
            // stored as 2, 3, 10, 9.
            EXPECT_EQ(f.GetInt(0), c.crop.xleft);
            EXPECT_EQ(f.GetInt(1), c.crop.ytop);
            EXPECT_EQ(f.GetInt(2), c.crop.xright);
            EXPECT_EQ(f.GetInt(3), c.crop.ybottom);
        }
    }
}

TEST_F(Grok, DensitiesFollowThePixelAspect)
{
    const float nan = std::nanf(""), inf = INFINITY;
    // The vertical density is the horizontal one times the aspect: 300 * 1.5 = 450. Without a
    // given density, an aspect clearly off 1 is recorded against 72, so 0.5 gives 72 and 36, while
    // 1.01 and 0.99 count as square. At 3e38 * 4 the product exceeds the range of float, and
    // neither field is stored.
    const struct {
        bool given;
        float xdensity, aspect, wantX, wantY; // 0: no density fields
    } cases[] = {
        {false, 0, 1.01f, 0, 0},     {false, 0, 0.99f, 0, 0},    {false, 0, 1.5f, 72, 108},
        {false, 0, 0.5f, 72, 36},    {true, 300, 1.f, 300, 300}, {true, 300, 1.5f, 300, 450},
        {true, 0, 1.f, 0, 0},        {true, -72, 1.f, 0, 0},     {true, nan, 1.f, 0, 0},
        {true, inf, 1.f, 0, 0},      {false, 0, -1.5f, 0, 0},    {false, 0, inf, 0, 0},
        {true, 3e38f, 4.f, 0, 0},
        // An aspect no device has opens as square pixels.
        {true, 300, 0.f, 300, 300},  {true, 300, nan, 300, 300}, {true, 300, 1000.f, 300, 300},
        {false, 0, 1e-4f, 0, 0},
    };
    for (const auto& c : cases) {
        gFake.info.flags = c.given ? IIFxdensity : 0;
        gFake.info.xdensity = c.xdensity;
        gFake.pixaspect = c.aspect;
        // Drops the notices of earlier cases, so the check at the end of the loop speaks for this
        // one alone.
        cap.Clear();
        DBRecord r = grok();
        if (c.wantX == 0) {
            EXPECT_FALSE(has(r, PDBFxdensity)) << c.xdensity << " " << c.aspect;
            EXPECT_FALSE(has(r, PDBFydensity));
        } else {
            EXPECT_FLOAT_EQ(PDBgetField(r, PDBFxdensity).GetFloat(0), c.wantX);
            EXPECT_FLOAT_EQ(PDBgetField(r, PDBFydensity).GetFloat(0), c.wantY);
        }
        // The text after << is evaluated only when the check fails, so element 0 is never asked of
        // an empty list.
        EXPECT_TRUE(cap.Notices().empty()) << cap.Notices()[0].text;
    }
}

TEST_F(Grok, ViewAngleGivesTheVerticalAngle)
{
    gFake.info.flags = IIFxangle;
    gFake.info.xangle = 60.f;
    gFake.pixaspect = 1.f;
    DBRecord r = grok();
    // The tangent of the half angle scales with height over width: tan 30 degrees * 30 / 40 =
    // 0.433, which gives about 46.83 degrees in full.
    const double want = 2 * std::atan(std::tan(30 * M_PI / 180) * 30 / 40.0) * 180 / M_PI;
    EXPECT_FLOAT_EQ(PDBgetField(r, PDBFxangle).GetFloat(0), 60.f);
    EXPECT_NEAR(PDBgetField(r, PDBFyangle).GetFloat(0), want, 1e-4);

    // An angle that is not finite must leave out both fields, since the vertical one is derived
    // from it.
    for (float bad : {std::nanf(""), (float)INFINITY}) {
        gFake.info.xangle = bad;
        DBRecord b = grok();
        EXPECT_FALSE(has(b, PDBFxangle));
        EXPECT_FALSE(has(b, PDBFyangle));
    }
    // No aspect opens as square pixels.
    gFake.info.xangle = 60.f;
    gFake.pixaspect = 0.f;
    DBRecord noAspect = grok();
    EXPECT_TRUE(has(noAspect, PDBFxangle));
    EXPECT_NEAR(PDBgetField(noAspect, PDBFyangle).GetFloat(0), want, 1e-4);
    EXPECT_TRUE(cap.Notices().empty());
}

TEST_F(Grok, TextsAreReadWithinTheirArrays)
{
    _ImgInfo& in = gFake.info;
    in.flags = IIFsource | IIFview | IIFowner | IIFcapdate | IIFgmtdate;
    in.source = IISscanner;
    // Fills the array to its last byte with no terminator. The lengths expected below are the
    // array sizes, so reading on into the next member would make the text longer and fail.
    std::memset(in.make, 'M', sizeof in.make);
    std::memset(in.model, 'm', sizeof in.model);
    std::strcpy(in.version, "v1");
    std::memset(in.view, 'w', sizeof in.view);
    std::memset(in.owner, 'o', sizeof in.owner);
    std::memset(in.capdate, '2', sizeof in.capdate);
    std::strcpy(in.gmtdate, "2010:01:01 00:00:00");
    DBRecord r = grok();
    EXPECT_EQ(PDBgetField(r, PDBFsource).GetInt(0), IISscanner);
    EXPECT_EQ(text(r, PDBFmake), std::string(64, 'M'));
    EXPECT_EQ(text(r, PDBFmodel), std::string(64, 'm'));
    EXPECT_EQ(text(r, PDBFversion), "v1");
    EXPECT_EQ(text(r, PDBFview), std::string(256, 'w'));
    EXPECT_EQ(text(r, PDBFowner), std::string(256, 'o'));
    // Even a date without a terminator is taken as it stands, up to the 20 bytes of its array.
    EXPECT_EQ(text(r, PDBFcapdate), std::string(20, '2'));
    EXPECT_EQ(text(r, PDBFgmtdate), "2010:01:01 00:00:00");
}

// A thermal camera names its make with an empty model; an editor only
// itself: each text is stored alone, an empty one not at all.
TEST_F(Grok, SourceTextsStandAlone)
{
    _ImgInfo& in = gFake.info;
    in.flags = IIFsource;
    in.source = IISdigicam;
    std::strcpy(in.make, "FLIR Systems AB");
    // A zero first byte makes the text empty, whatever follows it in the array.
    in.model[0] = in.version[0] = '\0';
    DBRecord r = grok();
    EXPECT_EQ(PDBgetField(r, PDBFsource).GetInt(0), IISdigicam);
    EXPECT_EQ(text(r, PDBFmake), "FLIR Systems AB");
    EXPECT_FALSE(has(r, PDBFmodel));
    EXPECT_FALSE(has(r, PDBFversion));
}

// A source class the file does not name is not stored: it would be shown
// as a fact. The texts are stored as before.
TEST_F(Grok, AStandInSourceClassIsNotStored)
{
    _ImgInfo& in = gFake.info;
    // IIFsource announces the group and IIFsourceunsaid marks its class as not stated, so the
    // class must be dropped and the three texts kept.
    in.flags = IIFsource | IIFsourceunsaid;
    in.source = IISdigicam;
    std::strcpy(in.make, "Quayside Optics");
    std::strcpy(in.model, "QX-7");
    std::strcpy(in.version, "v.0");
    DBRecord r = grok();
    EXPECT_FALSE(has(r, PDBFsource));
    EXPECT_EQ(text(r, PDBFmake), "Quayside Optics");
    EXPECT_EQ(text(r, PDBFmodel), "QX-7");
    EXPECT_EQ(text(r, PDBFversion), "v.0");
}

TEST_F(Grok, MeasuresStoredAndNonFiniteOnesLeftOut)
{
    _ImgInfo& in = gFake.info;
    in.flags = IIFstonits | IIFfocus | IIFlatlong | IIFaltitude | IIFbearing | IIFflash |
               IIFexptime | IIFaperture | IIFasa | IIFwhitebal | IIFquality;
    in.stonits = 179.f;
    in.focus = 2.5f;
    in.latitude = -33.5f;
    // Latitude and longitude share one flag, yet each is judged by itself: the latitude is stored
    // although the longitude is not a number.
    in.longitude = std::nanf("");
    in.altitude = INFINITY;
    in.bearing = 270.f;
    in.flash = 9;
    in.exptime = 0.004f;
    in.aperture = 5.6f;
    in.asa = 400.f;
    in.whitebal = 3;
    in.quality = 85;
    DBRecord r = grok();
    EXPECT_FLOAT_EQ(PDBgetField(r, PDBFstonits).GetFloat(0), 179.f);
    EXPECT_FLOAT_EQ(PDBgetField(r, PDBFfocus).GetFloat(0), 2.5f);
    EXPECT_FLOAT_EQ(PDBgetField(r, PDBFlatitude).GetFloat(0), -33.5f);
    EXPECT_FALSE(has(r, PDBFlongitude));
    EXPECT_FALSE(has(r, PDBFaltitude));
    EXPECT_FLOAT_EQ(PDBgetField(r, PDBFbearing).GetFloat(0), 270.f);
    EXPECT_EQ(PDBgetField(r, PDBFflash).GetInt(0), 9);
    EXPECT_FLOAT_EQ(PDBgetField(r, PDBFexptime).GetFloat(0), 0.004f);
    EXPECT_FLOAT_EQ(PDBgetField(r, PDBFaperture).GetFloat(0), 5.6f);
    EXPECT_FLOAT_EQ(PDBgetField(r, PDBFasa).GetFloat(0), 400.f);
    EXPECT_EQ(PDBgetField(r, PDBFwhitebal).GetInt(0), 3);
    EXPECT_EQ(PDBgetField(r, PDBFquality).GetInt(0), 85);
    // Values that are not finite are left out quietly, with no notice.
    EXPECT_TRUE(cap.Notices().empty());
}

TEST_F(Grok, HistoryGainsOnlyNewLines)
{
    _ImgInfo& in = gFake.info;
    in.flags = IIFcomments | IIFparams;
    std::strcpy(in.comments, "shot at dawn\n\nsecond note\n");
    std::strcpy(in.params, "EXPOSURE=2.0\nshot at dawn\n");
    DBRecord r(&PDBFInfo);
    // One of the old lines also occurs in the comments, which shows that lines already in the
    // record are not added again.
    const char* old[] = {"older", "second note"};
    r.SetField(PDBFhistory, old, 2);
    PgrokFile(&r, file().c_str());
    // The second pass over the same file must add nothing.
    PgrokFile(&r, file().c_str());
    const DBField& h = PDBgetField(r, PDBFhistory);
    // The two old lines come first, then "shot at dawn" from the comments and "EXPOSURE=2.0" from
    // the parameters. The blank line, the repeated "second note" and the second "shot at dawn" add
    // nothing.
    ASSERT_EQ(h.GetNV(), 4);
    EXPECT_STREQ(h.GetString(0), "older");
    EXPECT_STREQ(h.GetString(1), "second note");
    EXPECT_STREQ(h.GetString(2), "shot at dawn");
    EXPECT_STREQ(h.GetString(3), "EXPOSURE=2.0");

    // Unterminated texts end at their arrays.
    std::memset(in.comments, 'c', sizeof in.comments);
    in.flags = IIFcomments;
    DBRecord full = grok();
    // With no line break and no terminator, the whole array of 2048 characters becomes one line.
    EXPECT_EQ(text(full, PDBFhistory), std::string(2048, 'c'));
}

TEST_F(Grok, ReadersWithoutInformationGiveSizeAndFormat)
{
    gFake.info.flags = IIFquality;
    gFake.info.quality = 50;
    DBRecord bare = grok("pic.bareimg");
    EXPECT_EQ(text(bare, PDBFformat), "BARE 24-bit RGB");
    // The quality is set in gFake, but this reader has no function that could deliver it.
    EXPECT_FALSE(has(bare, PDBFquality));
    // A failing information call must cost only the information; the size known from opening is
    // still stored.
    gFake.infoResult = 3;
    DBRecord failing = grok();
    EXPECT_EQ(PDBgetField(failing, PDBFxsize).GetInt(0), 40);
    EXPECT_FALSE(has(failing, PDBFquality));

    // No reader for the suffix: file facts alone.
    DBRecord plain = grok("notes.txt");
    EXPECT_EQ(text(plain, PDBFfile), "notes.txt");
    EXPECT_FALSE(has(plain, PDBFxsize));
    // A null record must be tolerated; there is no result to check.
    PgrokFile(nullptr, file().c_str());
}

TEST_F(Grok, OpenReaderStaysOpen)
{
    // Opened directly, so the test holds the reader and has to close it.
    _ImgReader* ir = PopenImageF(file().c_str(), 1, nullptr);
    ASSERT_NE(ir, nullptr);
    DBRecord r;
    PgrokImage(&r, ir);
    EXPECT_EQ(text(r, PDBFfile), "pic.fakeimg");
    EXPECT_EQ(text(r, PDBFformat), "FAKE 24-bit RGB");
    PgrokImage(nullptr, ir);
    PgrokImage(&r, nullptr);
    // Closing deletes the reader, so PgrokImage must not have closed it before.
    ir->ri->close(ir);
}

// ---- writer information ----

TEST(SetInfo, RecordFieldsIntoInformation)
{
    DBRecord r(&PDBFInfo);
    r.SetField(PDBFfile, "a.tif");
    r.SetField(PDBFstonits, 179.f);
    r.SetField(PDBFmake, "Maker");
    r.SetField(PDBFmodel, "Model 1");
    // Longer than a date on purpose: only the first 19 characters may reach the information.
    r.SetField(PDBFcapdate, "2009:05:06 07:08:09 and more");
    r.SetField(PDBFlatitude, 10.f);
    r.SetField(PDBFlongitude, -20.f);
    r.SetField(PDBFxdensity, 300.f);
    r.SetField(PDBFydensity, 150.f);
    r.SetField(PDBFowner, "Me");
    const int crop[4] = {1, 2, 30, 40};
    r.SetField(PDBFcrop, crop, 4);
    _ImgInfo info;
    // The return value is the pixel aspect, vertical over horizontal density: 150 / 300 = 0.5.
    EXPECT_FLOAT_EQ(PsetInfo(&info, r), 0.5f);
    // No Source (the file named no class): written as the camera it was
    // read as.
    EXPECT_NE(info.flags & IIFsource, 0u);
    EXPECT_EQ(info.source, IISdigicam);
    EXPECT_STREQ(info.make, "Maker");
    EXPECT_STREQ(info.model, "Model 1");
    EXPECT_EQ(info.flags & IIForient, 0u);
    // Compares the complete set of flags, so a field passed on without being set in the record
    // would show as well.
    EXPECT_EQ(info.flags, (uint64_t)(IIFsource | IIFstonits | IIFcapdate | IIFlatlong |
                                     IIFxdensity | IIFowner | IIFcrop));
    // A make without a model is not enough for the source group, and flags from the previous call
    // must not remain.
    r.ClearField(PDBFmodel);
    PsetInfo(&info, r);
    EXPECT_EQ(info.flags & IIFsource, 0u); // no Model
    r.SetField(PDBFmodel, "Model 1");
    EXPECT_STREQ(info.capdate, "2009:05:06 07:08:09");
    EXPECT_FLOAT_EQ(info.xdensity, 300.f);
    EXPECT_EQ(info.crop.xleft, 1);
    EXPECT_EQ(info.crop.ytop, 2);
    EXPECT_EQ(info.crop.xright, 30);
    EXPECT_EQ(info.crop.ybottom, 40);

    r.SetField(PDBFsource, IISscanner);
    r.SetField(PDBForient, 90);
    r.SetField(PDBFflip, 2);
    r.ClearField(PDBFydensity);
    // With the vertical density gone there is no ratio to form, and the aspect falls back to 1.
    EXPECT_FLOAT_EQ(PsetInfo(&info, r), 1.f);
    EXPECT_NE(info.flags & IIFsource, 0u);
    EXPECT_EQ(info.source, IISscanner);
    EXPECT_STREQ(info.version, "");
    // A turn of 90 with flip 2 is code 7, the same pairing as in the reading test above.
    EXPECT_EQ(info.orient, 7);

    // No structure to fill gives 0, and so does a record with no fields, which must also clear
    // flags left by earlier calls.
    EXPECT_EQ(PsetInfo(nullptr, r), 0.f);
    DBRecord empty(&PDBFInfo);
    EXPECT_EQ(PsetInfo(&info, empty), 0.f);
    EXPECT_EQ(info.flags, 0u);
}

TEST(SetInfo, HistorySplitsIntoParametersAndComments)
{
    DBRecord r(&PDBFInfo);
    const std::string big(1500, 'b'), mid(600, 'm');
    // Text before an equals sign makes a parameter, but "1=" starts with a digit and stays a
    // comment. The first three comments take 14 + 18 + 1501 = 1533 characters; the 600 letter line
    // would pass the 2048 available and is skipped, while "short" still fits. The empty line ends
    // the reading, so the last line is absent.
    const char* lines[] = {"GAMMA=2.2",      "plain comment", "1=not a parameter",
                           big.c_str(),      mid.c_str(),     "late=fits",
                           "short",          "",              "after the empty one"};
    r.SetField(PDBFhistory, lines, 9);
    _ImgInfo info;
    PsetInfo(&info, r);
    EXPECT_EQ(std::string(info.params), "GAMMA=2.2\nlate=fits\n");
    EXPECT_EQ(std::string(info.comments),
              "plain comment\n1=not a parameter\n" + big + "\nshort\n");
    EXPECT_EQ(info.flags, (uint64_t)(IIFparams | IIFcomments));
}

TEST(SetInfo, ZeroDensityLeavesTheAspectAtOne)
{
    DBRecord r(&PDBFInfo);
    r.SetField(PDBFxdensity, 0.f);
    r.SetField(PDBFydensity, 150.f);
    _ImgInfo info;
    // Dividing by a density of 0 would give infinity, so the aspect stays 1 and no density is
    // announced.
    EXPECT_FLOAT_EQ(PsetInfo(&info, r), 1.f);
    EXPECT_EQ(info.flags & IIFxdensity, 0u);
}
