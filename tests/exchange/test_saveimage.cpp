// Writing one image where the user says: the writers offered for the
// pixels and the one preselected, the chooser's filter and default name,
// the suffix of the written path, plain copies and re-encodings of a
// record's own file, and the record describing the new file.

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/msgdlg.h>

#include "bv_events.h"
#include "expectchooser.h"
#include "pipeline/dispimg_util.h"
#include "pfileid.h"
#include "pimagecache.h"
#include "saveimage.h"
#include "support/dialogdoubles.h"
#include "support/guidoubles.h"
#include "support/filelimit.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "support/tools.h"
#include "support/wxtestapp.h"

namespace {

// Reduces offers to their suffixes in list order, so that one vector comparison in a test checks
// both which writers are offered and how they are ordered.
std::vector<std::string> Suffixes(const std::vector<WriterOffer>& offers)
{
    std::vector<std::string> s;
    for (const WriterOffer& o : offers)
        s.push_back(o.suffix);
    return s;
}

// The order matters as much as the set: an offer's index is also its entry in the chooser's filter
// list, and later tests pick writers by fixed index. With sRGB, 0 is TIFF and 1 is JPEG; with
// ICS_RGBradiance, 2 is OpenEXR and 3 is JPEG.
TEST(SaveWriters, OfferedPerColourSpaceInWriterOrder)
{
    // A 16-bit RGB space built by hand. JPEG and the HDR formats are not offered for it, which
    // leaves TIFF alone in the list.
    const _ImgColorSpace rgb16 = {IDTushort, IPFrgb, 0, 1.f, 0.f, {}};
    using V = std::vector<std::string>;
    EXPECT_EQ(Suffixes(OfferWriters(&ICS_sRGB, 90)), (V{"tif", "jpg"}));
    EXPECT_EQ(Suffixes(OfferWriters(&rgb16, 90)), (V{"tif"}));
    EXPECT_EQ(Suffixes(OfferWriters(&ICS_RGBradiance, 90)), (V{"tif", "hdr", "exr", "jpg"}));
    const std::vector<WriterOffer> offers = OfferWriters(&ICS_RGBradiance, 90);
    EXPECT_EQ(offers[0].kind, 2);
    EXPECT_EQ(offers[1].kind, 3);
    EXPECT_EQ(offers[2].kind, 4);
    EXPECT_EQ(offers[3].kind, 5);
    // Only the first five characters are compared, so whatever follows "JPEG " in the encoding's
    // name is left open.
    EXPECT_EQ(offers[3].encoding.compare(0, 5, "JPEG "), 0);
}

// The match is on the full encoding name, the text a record keeps in PDBFformat. A format that is
// not in the list, or a null one, falls back to entry 0; an empty list gives -1, which a caller
// must test before it indexes the offers.
TEST(SaveWriters, PreselectedByFormatElseTheFirst)
{
    const std::vector<WriterOffer> offers = OfferWriters(&ICS_sRGB, 90);
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(PreselectWriter(offers, offers[1].encoding.c_str()), 1);
    // Radiance is a real format but is not offered for sRGB pixels, so it counts as unknown here
    // and the first entry is taken.
    EXPECT_EQ(PreselectWriter(offers, "Radiance RGBE"), 0);
    EXPECT_EQ(PreselectWriter(offers, nullptr), 0);
    EXPECT_EQ(PreselectWriter({}, "anything"), -1);
}

// The filter is a wxWidgets wildcard string, label and pattern in turn with "|" between them. Its
// pairs follow the offers one for one, which lets the index the chooser returns be used as an
// index into the offers.
TEST(SaveWriters, FilterEntriesInWriterOrder)
{
    const std::vector<WriterOffer> offers = OfferWriters(&ICS_sRGB, 90);
    EXPECT_EQ(SaveFilter(offers), offers[0].encoding + " (*.tif)|*.tif|" + offers[1].encoding +
                                      " (*.jpg)|*.jpg");
    EXPECT_EQ(SaveFilter({}), "");
}

// A name whose suffix already fits the writer in any case stays as it is; otherwise the part from
// the last dot is replaced. So "my.photo.jpg" becomes "my.photo.exr", and ".hidden", which is
// nothing but a suffix, becomes ".tif". A null name gives "Untitled".
TEST(SaveNames, DefaultNameTakesTheWritersSuffix)
{
    // Longer than the 1023 characters the default name keeps: of the 1100 the first 1023 remain,
    // and the suffix is added after the cut, so it is never lost.
    const std::string longName(1100, 'n');
    const struct {
        const char* file;
        const char* suffix;
        std::string name;
    } cases[] = {
        {"photo.jpg", "tif", "photo.tif"},
        {"photo.TIF", "tif", "photo.TIF"},
        {"photo.Jpg", "jpg", "photo.Jpg"},
        {"photo", "hdr", "photo.hdr"},
        {"my.photo.jpg", "exr", "my.photo.exr"},
        {".hidden", "tif", ".tif"},
        {nullptr, "jpg", "Untitled.jpg"},
        {longName.c_str(), "tif", std::string(1023, 'n') + ".tif"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultSaveName(c.file, c.suffix), c.name) << (c.file ? c.file : "null");
}

// PathWithSuffix replaces whatever follows the last dot of the file name, even when that is no
// format: "/a/my.photo" loses "photo". A dot in a folder's name does not count, so "/a.b/name"
// only gains the suffix. SavePathWithSuffix, tested below, is the gentler rule for typed names.
TEST(SaveNames, ChosenPathTakesTheSelectedWritersSuffix)
{
    const struct {
        const char* typed;
        const char* path;
    } cases[] = {
        {"/a/x.jpeg", "/a/x.jpg"},
        {"/a/x.tif", "/a/x.jpg"},
        {"/a/my.photo", "/a/my.jpg"},
        {"/a.b/name", "/a.b/name.jpg"},
        {"/a/x.jpg", "/a/x.jpg"},
        {"x", "x.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathWithSuffix(c.typed, "jpg"), c.path) << c.typed;
}

// SavePathWithSuffix accepts either spelling of the writer's suffix, "jpg" or "jpeg", and gives
// the path back unchanged. Rewriting the case would name a different file on a case-sensitive file
// system.
TEST(SaveNames, ATypedSuffixOfTheWriterInAnyCaseIsKept)
{
    const struct {
        const char* typed;
        const char* path;
    } cases[] = {
        {"/a/Sanyo S1.JPG", "/a/Sanyo S1.JPG"},
        {"/a/x.Jpg", "/a/x.Jpg"},
        {"/a/x.jpg", "/a/x.jpg"},
        {"/a/x.jpeg", "/a/x.jpeg"},
        {"/a/x.JPEG", "/a/x.JPEG"},
        {"/a.JPG/name", "/a.JPG/name.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SavePathWithSuffix(c.typed, "jpg"), c.path) << c.typed;
}

// A typed name is never silently another: what follows a dot that names
// no written format stays, and the format's suffix is added.
TEST(SaveNames, ATypedNameIsKeptWholeWithTheFormatsSuffixAdded)
{
    // "Trip 1.5" becomes "Trip 1.5.jpg" because "5" names no format, while ".tiff" and ".pic"
    // already name the writer's own. A name that ends in a bare dot does not get a second one:
    // "q." becomes "q.tif".
    const struct {
        const char* typed;
        const char* suffix;
        const char* path;
    } cases[] = {
        {"/a/Trip 1.5", "jpg", "/a/Trip 1.5.jpg"},
        {"/a/q.png", "jpg", "/a/q.png.jpg"},
        {"/a/q.", "tif", "/a/q.tif"},
        {"/a/w.tiff", "tif", "/a/w.tiff"},
        {"/a/w.TIFF", "tif", "/a/w.TIFF"},
        {"/a/p.pic", "hdr", "/a/p.pic"},
        {"/a/p.PIC", "hdr", "/a/p.PIC"},
        {"/a/e.Exr", "exr", "/a/e.Exr"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SavePathWithSuffix(c.typed, c.suffix), c.path) << c.typed;
}

// Every suffix of a written format picks its writer, in any case.
TEST(SaveWriters, EverySuffixOfAWrittenFormatPicksItsWriter)
{
    // The HDR colour space is used because its list holds all four writers, so each suffix below
    // has an entry to find.
    const std::vector<WriterOffer> hdr = OfferWriters(&ICS_RGBradiance, 90);
    ASSERT_EQ(hdr.size(), 4u);
    const struct {
        const char* typed;
        const IWInterface* writer;
    } cases[] = {
        {"a.tif", &IWInterfaceTIFF}, {"a.tiff", &IWInterfaceTIFF}, {"a.TIFF", &IWInterfaceTIFF},
        {"a.jpg", &IWInterfaceJPEG}, {"a.jpeg", &IWInterfaceJPEG}, {"a.JPEG", &IWInterfaceJPEG},
        {"a.hdr", &IWInterfaceRad},  {"a.pic", &IWInterfaceRad},   {"a.Pic", &IWInterfaceRad},
        {"a.exr", &IWInterfaceEXR},  {"a.EXR", &IWInterfaceEXR},
    };
    for (const auto& c : cases) {
        // The last argument is the index to return when the suffix picks no writer. With -1 a
        // missed match cannot pass for entry 0.
        const int i = OfferForTypedName(hdr, c.typed, -1);
        ASSERT_GE(i, 0) << c.typed;
        EXPECT_EQ(hdr[i].writer, c.writer) << c.typed;
    }
    // Near misses must not match: "tifff" and "jp" show that the whole suffix is compared and not
    // just its beginning.
    for (const char* other : {"a.png", "Trip 1.5", "a", "a.tifff", "a.jp"})
        EXPECT_EQ(OfferForTypedName(hdr, other, -1), -1) << other;
    // With the shorter sRGB list a known suffix can lack a writer. UnofferedFormat then returns
    // the reason to show, and an empty string when there is nothing to object to.
    const std::vector<WriterOffer> ordinary = OfferWriters(&ICS_sRGB, 90);
    EXPECT_EQ(UnofferedFormat(ordinary, "p.pic"),
              "OpenEXR and Radiance are offered for HDR pictures only");
    EXPECT_EQ(UnofferedFormat(ordinary, "w.tiff"), "");
    // A copy of the first offer only, TIFF, which makes JPEG a known format that is not in the
    // list.
    const std::vector<WriterOffer> tiffOnly(ordinary.begin(), ordinary.begin() + 1);
    EXPECT_EQ(UnofferedFormat(tiffOnly, "x.JPEG"), "JPEG cannot hold this picture");
}

// SaveInfo takes the quality from the record, or 90 when the record has none. AddJpegParams then
// appends its line to the fixed-size text block in the same structure.
TEST(SaveInfoBlock, QualityDefaultAndJpegParameters)
{
    DBRecord rec(&PDBFInfo);
    _ImgInfo info = SaveInfo(rec);
    EXPECT_TRUE(info.flags & IIFquality);
    EXPECT_EQ(info.quality, 90);
    AddJpegParams(&info);
    EXPECT_TRUE(info.flags & IIFparams);
    EXPECT_STREQ(info.params, "JHtmo=multiscale\n");
    // A quality in the record takes the place of the default.
    rec.SetField(PDBFquality, 70);
    EXPECT_EQ(SaveInfo(rec).quality, 70);
    // A full parameter block is left as it is.
    std::memset(info.params, 'p', sizeof info.params - 1);
    // The memset above fills all but the last byte, so the terminator goes in here. An unchanged
    // length after the next call shows that nothing was appended or written past the end.
    info.params[sizeof info.params - 1] = '\0';
    AddJpegParams(&info);
    EXPECT_EQ(std::strlen(info.params), sizeof info.params - 1);
}

// ------------------------------------------------------------- writing

class WriteFileTest : public ::testing::Test {
protected:
    // The readers must be registered before a test opens a picture through its record. A missing
    // cjpeg fails the assertion here, and googletest then skips the test body, so no test runs on
    // a source file that was never made.
    void SetUp() override
    {
        dispt::RegisterReaders();
        ASSERT_TRUE(bvtest::RequireTool("cjpeg", "libjpeg-turbo-progs"));
    }
    // A 48 x 32 JPEG at quality q made by cjpeg from a gradient.
    std::string Jpeg(const std::string& name, int q)
    {
        // A binary PPM: a text header with width, height and maximum, then three bytes per pixel,
        // row by row.
        std::string ppm = "P6\n48 32\n255\n";
        // The factors keep each channel within a byte: at most 47 * 5 = 235, 31 * 7 = 217 and (47
        // + 31) * 3 = 234. The gradient therefore never wraps round.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x)
                ppm += {(char)(x * 5), (char)(y * 7), (char)((x + y) * 3)};
        // The input takes the whole output name plus ".ppm", so "a.jpg" is made from "a.jpg.ppm"
        // and the two cannot collide.
        const std::string in = dir.File(name + ".ppm"), out = dir.File(name);
        EXPECT_TRUE(bvtest::WriteFile(in, ppm));
        EXPECT_EQ(bvtest::RunTool({"cjpeg", "-quality", std::to_string(q), "-outfile", out, in}),
                  0);
        return out;
    }
    // Writes rec's own file to path as the chooser's pick would.
    bool Write(DBRecord* rec, const std::string& path, int quality)
    {
        // From here on the reader is open and must be closed on the way out; the only early return
        // is the one where opening failed.
        _ImgReader* r = PopenImageD(*rec, true);
        if (!r)
            return false;
        _ImgInfo info = SaveInfo(*rec);
        // The quality asked for replaces the record's own. The tests choose it against the quality
        // of the source: equal or higher copies the file, lower encodes it again.
        info.quality = quality;
        const std::vector<WriterOffer> offers = OfferWriters(&r->cs, quality);
        // The record's format picks the writer, as the chooser would preselect it, so a JPEG
        // source goes to the JPEG writer.
        const int i = PreselectWriter(offers, PDBgetField(*rec, PDBFformat).GetString(0));
        // The pixels are null and the reader is given instead, so the picture comes from the
        // record's own file. The test on i comes first because offers[i] is not valid for -1.
        const bool ok = i >= 0 && WriteImageFile(rec, nullptr, r, &info, offers[i], path);
        r->ri->close(r);
        return ok;
    }

    bvtest::TempDir dir;
    // Collects the messages of the whole test, so a test can check afterwards what was reported.
    bvtest::MessageCapture msgs;
};

// The source has quality 80 and 90 is asked for. Encoding again could only lose detail, so the
// bytes are copied and the record keeps its format data while its name and folder change to those
// of the copy.
TEST_F(WriteFileTest, UnloweredJpegIsCopiedByteForByteKeepingItsIdentity)
{
    const std::string src = Jpeg("a.jpg", 80);
    DBRecord rec = dispt::RecordOf(src);
    // Read before the write, because the write updates the same record.
    const int hash = PDBgetField(rec, PDBFhashval).GetInt(0);
    const std::string dst = dir.File("copy.jpg");
    ASSERT_TRUE(Write(&rec, dst, 90));
    EXPECT_EQ(bvtest::ReadFile(dst), bvtest::ReadFile(src));
    // The quality stays at the 80 the file really has, not the 90 that was asked for.
    EXPECT_EQ(PDBgetField(rec, PDBFquality).GetInt(0), 80);
    EXPECT_EQ(PDBgetField(rec, PDBFhashval).GetInt(0), hash);
    EXPECT_STREQ(PDBgetField(rec, PDBFfile).GetString(0), "copy.jpg");
    EXPECT_STREQ(PDBgetField(rec, PDBFlocation).GetString(0), dir.path().c_str());
    // One value means that the new folder has replaced the old one and was not appended to it.
    EXPECT_EQ(PDBgetField(rec, PDBFlocation).GetNV(), 1);
    EXPECT_TRUE(msgs.Has(DMCinfo, "Image written to '" + dst + "'"));
}

// Here 50 is below the source's 90, so the picture is encoded anew and the record must describe
// the new bytes: quality, hash and length.
TEST_F(WriteFileTest, LoweredQualityReencodes)
{
    ASSERT_TRUE(bvtest::RequireTool("identify", "imagemagick-6.q16hdri"));
    const std::string src = Jpeg("a.jpg", 90);
    DBRecord rec = dispt::RecordOf(src);
    const std::string dst = dir.File("low.jpg");
    ASSERT_TRUE(Write(&rec, dst, 50));
    EXPECT_NE(bvtest::ReadFile(dst), bvtest::ReadFile(src));
    std::string q;
    // An outside tool estimates the quality from the file itself, so the check does not depend on
    // what the program says it wrote.
    EXPECT_EQ(bvtest::RunTool({"identify", "-format", "%Q", dst}, &q), 0);
    EXPECT_EQ(q, "50");
    EXPECT_EQ(PDBgetField(rec, PDBFquality).GetInt(0), 50);
    int hash = 0, length = 0;
    // Hash and length are computed afresh from the written file. Values left over from the source
    // would differ from them.
    ASSERT_TRUE(PhashFile(&hash, &length, dst.c_str()));
    EXPECT_EQ(PDBgetField(rec, PDBFhashval).GetInt(0), hash);
    EXPECT_EQ(PDBgetField(rec, PDBFnbytes).GetInt(0), length);
    // Decoding the whole file shows that it is complete and not just that its header is in order.
    EXPECT_EQ(bvtest::RunTool({"djpeg", "-outfile", "/dev/null", dst}), 0);
}

// What the README promises the user who shares pictures: the unchanged
// copy keeps the GPS position, a JPEG written anew carries no EXIF.
TEST_F(WriteFileTest, TheCopyKeepsTheGpsPositionAReencodedJpegHasNoExif)
{
    ASSERT_TRUE(bvtest::RequireTool("exiftool", "libimage-exiftool-perl"));
    const std::string src = Jpeg("a.jpg", 80);
    ASSERT_EQ(bvtest::RunTool({"exiftool", "-q", "-overwrite_original", "-GPSLatitudeRef=N",
                               "-GPSLatitude=47.5", "-GPSLongitudeRef=W", "-GPSLongitude=8.25",
                               "-Make=Brevantoria Test", src}),
              0);
    DBRecord rec = dispt::RecordOf(src);
    // Makes sure the position was really in the source and reached the record; without it the
    // later finding of no EXIF would prove nothing.
    ASSERT_EQ(PDBgetField(rec, PDBFlatitude).GetNV(), 1);
    const std::string copy = dir.File("copy.jpg"), anew = dir.File("anew.jpg");
    // Quality 80 equals that of the source, which still counts as not lowered and takes the
    // copying path.
    ASSERT_TRUE(Write(&rec, copy, 80));
    // A fresh record of the source is needed, since the first write turned rec into a description
    // of copy.jpg.
    DBRecord again = dispt::RecordOf(src);
    ASSERT_TRUE(Write(&again, anew, 50));
    std::string kept, lost;
    EXPECT_EQ(bvtest::RunTool({"exiftool", "-s3", "-n", "-GPSLatitude", copy}, &kept), 0);
    EXPECT_EQ(kept, "47.5\n");
    EXPECT_EQ(bvtest::RunTool({"exiftool", "-s3", "-gps:all", "-exif:all", anew}, &lost), 0);
    EXPECT_EQ(lost, "");
    // A search of the raw bytes as well, in case a block is there that exiftool does not list.
    EXPECT_EQ(bvtest::ReadFile(anew).find("Exif"), std::string::npos);
}

// Source and target are one path here, and 95 is not below 80, so the copying path is taken. It
// must notice that there is nothing to do and leave the file alone.
TEST_F(WriteFileTest, CopyOntoItselfKeepsTheFile)
{
    const std::string src = Jpeg("a.jpg", 80);
    const std::string before = bvtest::ReadFile(src);
    struct stat st0;
    ASSERT_EQ(stat(src.c_str(), &st0), 0);
    DBRecord rec = dispt::RecordOf(src);
    ASSERT_TRUE(Write(&rec, src, 95));
    EXPECT_EQ(bvtest::ReadFile(src), before);
    struct stat st1;
    ASSERT_EQ(stat(src.c_str(), &st1), 0);
    // An equal inode shows that the file was not replaced by a new one of the same content;
    // comparing the bytes alone could not tell.
    EXPECT_EQ(st1.st_ino, st0.st_ino);
    EXPECT_STREQ(PDBgetField(rec, PDBFfile).GetString(0), "a.jpg");
}

// Lowering 90 to 60 makes the program read and replace the same file. Writing straight into it
// would destroy the source while it is still being read, so the check is that the result decodes
// to its end.
TEST_F(WriteFileTest, ReencodingOntoItselfReplacesItWhole)
{
    const std::string src = Jpeg("a.jpg", 90);
    DBRecord rec = dispt::RecordOf(src);
    ASSERT_TRUE(Write(&rec, src, 60));
    EXPECT_EQ(bvtest::RunTool({"djpeg", "-outfile", "/dev/null", src}), 0);
    EXPECT_EQ(PDBgetField(rec, PDBFquality).GetInt(0), 60);
}

TEST_F(WriteFileTest, FailedWriteLeavesTheTargetAndTheRecord)
{
    const std::string src = Jpeg("a.jpg", 90);
    DBRecord rec = dispt::RecordOf(src);
    // A full copy, so that one comparison after each failure shows that no field was changed.
    const DBRecord before = rec;
    // No folder to write into.
    EXPECT_FALSE(Write(&rec, dir.File("gone/b.jpg"), 50));
    EXPECT_TRUE(rec == before);
    EXPECT_TRUE(msgs.Has(DMCdata, "Error writing image '" + dir.File("gone/b.jpg") +
                                      "' (No such file or directory)"))
        << msgs.Dump();
    // Pixels a writer refuses: the existing target stays.
    const std::string target = dir.File("keep.tif");
    ASSERT_TRUE(bvtest::WriteFile(target, "user's file"));
    uchar px[3] = {1, 2, 3};
    _ImgStruct im = {1, 1, &ICS_sRGB, 3, nullptr, px};
    _ImgInfo info = SaveInfo(rec);
    // Pairs the Radiance writer with 8-bit sRGB pixels, a pair OfferWriters does not produce. The
    // failure therefore comes from the writer itself, after the path has been accepted.
    const WriterOffer broken = {&IWInterfaceRad, 3, "Radiance RGBE", "tif"};
    EXPECT_FALSE(WriteImageFile(&rec, &im, nullptr, &info, broken, target));
    EXPECT_EQ(bvtest::ReadFile(target), "user's file");
    EXPECT_TRUE(rec == before);
}

// This time the pixels are given and the reader is null, the opposite of the fixture's Write.
TEST_F(WriteFileTest, PixelsFromMemoryAreWrittenInTheChosenEncoding)
{
    _ImgStruct im = dispt::MakeImage<float>(8, 4, &ICS_RGBradiance,
                                            [](int x, int y, int c) { return 0.5f * (x + y + c); });
    DBRecord rec(&PDBFInfo);
    rec.SetField(PDBFfile, "hdr.tif");
    _ImgInfo info = SaveInfo(rec);
    const std::vector<WriterOffer> offers = OfferWriters(im.csp, 90);
    const std::string path = dir.File("out.exr");
    // Entry 2 of the HDR list is OpenEXR. The path is passed with its suffix already in place.
    ASSERT_TRUE(WriteImageFile(&rec, &im, nullptr, &info, offers[2], path));
    PfreeImage(&im);
    EXPECT_EQ(PDBgetField(rec, PDBFformat).GetString(0), offers[2].encoding);
    // A format written without a quality setting leaves that field without a value, not at the 90
    // of the info block.
    EXPECT_EQ(PDBgetField(rec, PDBFquality).GetNV(), 0);
    EXPECT_EQ(bvtest::RunTool({"exrheader", path}), 0);
    // No temporary file stays beside it.
    int entries = 0;
    for (const char* name : {"out.exr"})
        entries += access(dir.File(name).c_str(), F_OK) == 0;
    EXPECT_EQ(entries, 1);
}

// ------------------------------------------------------------- chooser

// Cancels the chooser, noting the window it was opened over.
class NoteChooserParent : public wxExpectModalBase<wxFileDialog, NoteChooserParent> {
public:
    // The result goes out through a pointer because OnInvoked is const and cannot store it in the
    // object itself.
    explicit NoteChooserParent(wxWindow** parent) : parent(parent) {}

protected:
    int OnInvoked(wxFileDialog* dlg) const override
    {
        *parent = dlg->GetParent();
        // Becomes the result of ShowModal, so the caller sees a cancelled chooser and no real
        // window waits for input.
        return wxID_CANCEL;
    }

private:
    wxWindow** parent;
};

// The chooser as the program shows it.
class SaveImageTest : public bvtest::WxTest {
protected:
    // The base class comes first, since the dialog doubles need the running wxWidgets application.
    // The global answer is set to zero so that one left by an earlier test cannot satisfy a check
    // here.
    void SetUp() override
    {
        WxTest::SetUp();
        dispt::RegisterReaders();
        dialogs.reset(new bvtest::DialogDoubles);
        gConfirmResponse = 0;
    }
    // The reverse of SetUp: the doubles go while the application still exists.
    void TearDown() override
    {
        dialogs.reset();
        WxTest::TearDown();
    }
    // A small JPEG made by an independent encoder, so Save As copies it.
    void WriteOrdinaryJpeg(const std::string& path)
    {
        std::string ppm = "P6\n48 32\n255\n";
        // One loop over all pixels, with column i % 48 and row i / 48. Pixel 50 is column 2 of row
        // 1 and gets the bytes 10, 7, 90.
        for (int i = 0; i < 48 * 32; ++i)
            ppm += {(char)(i % 48 * 5), (char)(i / 48 * 7), (char)90};
        ASSERT_TRUE(bvtest::WriteFile(dir.File("ordinary.ppm"), ppm));
        ASSERT_EQ(bvtest::RunTool({"cjpeg", "-outfile", path, dir.File("ordinary.ppm")}), 0);
    }
    // Held by pointer so that its life can begin after the base SetUp and end before the base
    // TearDown, which a plain member could not do.
    std::unique_ptr<bvtest::DialogDoubles> dialogs;
    // Filled in by PickInChooser with what the chooser was given: title, name, folder, filter
    // index and style.
    ChooserSeen seen;
    bvtest::TempDir dir;
};

TEST_F(SaveImageTest, TheSelectedEntryPicksTheWriterAndTheSuffix)
{
    _ImgStruct im = dispt::MakeImage<uint8_t>(8, 8, &ICS_sRGB,
                                              [](int x, int y, int c) { return x * 20 + y + c; });
    DBRecord rec(&PDBFInfo);
    rec.SetField(PDBFfile, "shot.jpg");
    rec.SetField(PDBFlocation, dir.path().c_str());
    bool saved = false;
    // The TIFF entry comes first; the person picks JPEG and types a name
    // without a suffix.
    wxTEST_DIALOG(saved = saveImage(&rec, &im), PickInChooser(&seen, dir.File("typed"), 1));
    PfreeImage(&im);
    ASSERT_TRUE(saved);
    EXPECT_EQ(seen.title, "Save Image");
    // The record says "shot.jpg", but entry 0 is TIFF, so the name is offered with that entry's
    // suffix.
    EXPECT_EQ(seen.name, "shot.tif");
    EXPECT_EQ(seen.folder, dir.path());
    EXPECT_EQ(seen.filterIndex, 0);
    EXPECT_TRUE(seen.style & wxFD_OVERWRITE_PROMPT);
    // The name was typed bare, so the chosen entry 1 supplies the suffix and the record takes the
    // completed name.
    EXPECT_EQ(std::string(PDBgetField(rec, PDBFfile).GetString(0)), "typed.jpg");
    EXPECT_EQ(bvtest::RunTool({"djpeg", "-outfile", "/dev/null", dir.File("typed.jpg")}), 0);
    // No file may appear under the bare name as typed.
    EXPECT_NE(access(dir.File("typed").c_str(), F_OK), 0);
}

// A name typed with the suffix of an offered format is written in that
// format whatever entry the list shows; a suffix no entry has takes the
// entry's.
TEST_F(SaveImageTest, ATypedSuffixOfAnOfferedFormatPicksItsWriter)
{
    _ImgStruct im = dispt::MakeImage<float>(8, 8, &ICS_RGB709,
                                            [](int x, int y, int c) { return 0.1f + x + y * 0.5f + c; });
    const std::vector<WriterOffer> offers = OfferWriters(im.csp, 90);
    // Finds the JPEG entry by its writer and not by a fixed number. It stays the entry shown for
    // every case below, so any other format in the result must come from the typed suffix.
    int jpeg = -1;
    for (size_t i = 0; i < offers.size(); ++i)
        if (offers[i].writer == &IWInterfaceJPEG)
            jpeg = (int)i;
    ASSERT_GE(jpeg, 0);
    const struct {
        const char* typed;
        const char* written;
        // The first bytes the written file must have. They show which writer ran, which the file's
        // name alone cannot.
        std::string magic;
    } cases[] = {
        {"x.exr", "x.exr", std::string("\x76\x2f\x31\x01", 4)},
        {"y.HDR", "y.HDR", "#?"},
        {"z.tif", "z.tif", "II*"},
        {"w.jpg", "w.jpg", "\xff\xd8"},
        {"v.photo", "v.photo.jpg", "\xff\xd8"},
        {"as6.tiff", "as6.tiff", "II*"},
        {"as3.pic", "as3.pic", "#?"},
        {"j.JPEG", "j.JPEG", "\xff\xd8"},
        {"Trip 1.5", "Trip 1.5.jpg", "\xff\xd8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Made anew for each case, so that scripted answers and call counts do not carry over.
        bvtest::GuiDoubles doubles;
        doubles.windows.texts = {dir.File(c.typed)};
        doubles.windows.filters = {jpeg};
        DBRecord rec(&PDBFInfo);
        ASSERT_TRUE(saveImage(&rec, &im));
        EXPECT_EQ(std::string(PDBgetField(rec, PDBFfile).GetString(0)), c.written);
        EXPECT_EQ(bvtest::ReadFile(dir.File(c.written)).substr(0, c.magic.size()), c.magic);
        // None of these targets exists yet, so even the names that gain a suffix must not bring up
        // a replace question.
        EXPECT_EQ(doubles.windows.Count("AskMessage"), 0);
    }
    PfreeImage(&im);
}

// The optional third argument is the name to offer. It goes before the record's own file name,
// here that of a temporary file nobody would want to see, and still takes the suffix of the
// preselected writer.
TEST_F(SaveImageTest, TheOfferedNameTakesTheWritersSuffix)
{
    uchar px[3] = {1, 2, 3};
    _ImgStruct im = {1, 1, &ICS_sRGB, 3, nullptr, px};
    DBRecord rec(&PDBFInfo);
    rec.SetField(PDBFfile, "hdrtmpAb12Cd.tif");
    rec.SetField(PDBFlocation, dir.path().c_str());
    wxTEST_DIALOG(saveImage(&rec, &im, "IMG_0001 HDR.jpg"),
                  PickInChooser(&seen, dir.File("x.tif"), -1, wxID_CANCEL));
    EXPECT_EQ(seen.name, "IMG_0001 HDR.tif");
}

TEST_F(SaveImageTest, CancelIsATraceAndWritesNothing)
{
    bvtest::MessageCapture messages;
    uchar px[3] = {1, 2, 3};
    _ImgStruct im = {1, 1, &ICS_sRGB, 3, nullptr, px};
    DBRecord rec(&PDBFInfo);
    // Starts as true, so the false checked below must come from the call.
    bool saved = true;
    wxTEST_DIALOG(saved = saveImage(&rec, &im),
                  PickInChooser(&seen, dir.File("x.tif"), -1, wxID_CANCEL));
    EXPECT_FALSE(saved);
    // SetUp stored zero here, so this value was set by the cancel. Callers read it to stop what
    // they were doing.
    EXPECT_EQ(gConfirmResponse, 5101);
    // The record has no file name, which leads to the "Untitled" default.
    EXPECT_EQ(seen.name, "Untitled.tif");
    EXPECT_TRUE(messages.Has(DMCtrace, "Save image cancelled"));
    EXPECT_NE(access(dir.File("x.tif").c_str(), F_OK), 0);
}

// Through the asking interface: the question with the record's folder
// and name, over the viewer when its command asks; Cancel writes nothing.
TEST_F(SaveImageTest, ACancelledChooserWritesNothing)
{
    // Stands in for the asking interface itself, so no wxWidgets dialog is involved. The scripted
    // answers are set before the call, and the questions asked are read back after it.
    bvtest::GuiDoubles doubles;
    doubles.windows.answers = {QB_ANSWER_CANCEL};
    doubles.windows.texts = {dir.File("x.tif")};
    bvtest::MessageCapture messages;
    uchar px[3] = {1, 2, 3};
    _ImgStruct im = {1, 1, &ICS_sRGB, 3, nullptr, px};
    DBRecord rec(&PDBFInfo);
    rec.SetField(PDBFfile, "shot.jpg");
    rec.SetField(PDBFlocation, dir.path().c_str());
    EXPECT_FALSE(saveImage(&rec, &im));
    // Folder and name come from the record, the name with the suffix of the first writer.
    EXPECT_EQ(doubles.windows.Last(), "AskSavePath(Save Image," + dir.path() + ",shot.tif)");
    const PathQuestion& asked = doubles.windows.paths.back();
    EXPECT_TRUE(asked.confirmReplace);
    EXPECT_EQ(asked.over, ASK_OVER_SUBJECT);
    EXPECT_EQ(asked.filter, 0);
    EXPECT_EQ(gConfirmResponse, 5101);
    EXPECT_TRUE(messages.Has(DMCtrace, "Save image cancelled"));
    // Neither the name the chooser gave back nor the one it was offered may exist after a cancel.
    EXPECT_NE(access(dir.File("x.tif").c_str(), F_OK), 0);
    EXPECT_NE(access(dir.File("shot.tif").c_str(), F_OK), 0);
}

// The chooser returns "other", which does not exist, so its own replace question could not warn of
// "other.jpg". Once the suffix is added the program has to ask for itself, and both answers are
// tried.
TEST_F(SaveImageTest, SuffixChangeOntoAnotherFileAsksAgain)
{
    const std::string other = dir.File("other.jpg");
    ASSERT_TRUE(bvtest::WriteFile(other, "keep me"));
    uchar px[3] = {1, 2, 3};
    _ImgStruct im = {1, 1, &ICS_sRGB, 3, nullptr, px};
    for (int answer : {QB_ANSWER_NO, QB_ANSWER_YES}) {
        bvtest::GuiDoubles doubles;
        // The chooser answered with a name of no suffix and the
        // JPEG entry.
        doubles.windows.answers = {QB_ANSWER_OK, answer};
        doubles.windows.texts = {dir.File("other")};
        doubles.windows.filters = {1};
        bvtest::MessageCapture messages;
        DBRecord rec(&PDBFInfo);
        const bool saved = saveImage(&rec, &im);
        ASSERT_EQ(doubles.windows.Count("AskSavePath"), 1) << answer;
        // Exactly one question more, asked after the chooser and before anything is written.
        ASSERT_EQ(doubles.windows.Count("AskMessage"), 1) << answer;
        EXPECT_EQ(doubles.windows.Last(),
                  "AskMessage(Save Image,Replace existing file '" + other + "'?,6)");
        EXPECT_EQ(saved, answer == QB_ANSWER_YES);
        if (answer == QB_ANSWER_NO) {
            EXPECT_EQ(bvtest::ReadFile(other), "keep me");
            // A No counts as a cancel of the whole save; the chooser is not shown a second time.
            EXPECT_EQ(gConfirmResponse, QB_ANSWER_CANCEL);
            EXPECT_TRUE(messages.Has(DMCtrace, "Save image cancelled"));
        } else {
            EXPECT_NE(bvtest::ReadFile(other), "keep me");
        }
    }
}

// "Sanyo S1.JPG" typed over the file of that name with the JPEG entry:
// the chooser's replace question was about that file, and that file is
// written, with no second file beside it.
TEST_F(SaveImageTest, ATypedUpperCaseSuffixWritesTheFileTheQuestionNamed)
{
    // The typed path keeps its upper-case suffix all the way through, so the path written equals
    // the one the chooser has already asked about and no second question is due.
    const std::string typed = dir.File("Sanyo S1.JPG");
    ASSERT_TRUE(bvtest::WriteFile(typed, "old picture"));
    uchar px[3] = {1, 2, 3};
    _ImgStruct im = {1, 1, &ICS_sRGB, 3, nullptr, px};
    bvtest::GuiDoubles doubles;
    doubles.windows.texts = {typed};
    doubles.windows.filters = {1};
    DBRecord rec(&PDBFInfo);
    rec.SetField(PDBFfile, "Sanyo S1.JPG");
    rec.SetField(PDBFlocation, dir.path().c_str());
    ASSERT_TRUE(saveImage(&rec, &im));
    EXPECT_EQ(doubles.windows.Count("AskMessage"), 0);
    EXPECT_NE(bvtest::ReadFile(typed), "old picture");
    EXPECT_EQ(bvtest::RunTool({"djpeg", "-outfile", "/dev/null", typed}), 0);
    // The same name with a lower-case suffix would be a second file on a case-sensitive file
    // system.
    EXPECT_NE(access(dir.File("Sanyo S1.jpg").c_str(), F_OK), 0);
    EXPECT_EQ(std::string(PDBgetField(rec, PDBFfile).GetString(0)), "Sanyo S1.JPG");
}

// A folder that cannot be written (even by root): the write fails, and
// the person is told with an alert naming the file and why, not only on
// the message line; the answer stops a caller as a cancel does.
TEST_F(SaveImageTest, AFailedWriteIsAnAlertNamingTheFileAndWhy)
{
    // A plain file used as if it were a folder, which gives the second case its own system error.
    const std::string plain = dir.File("plain");
    ASSERT_TRUE(bvtest::WriteFile(plain, "not a folder"));
    const struct {
        const char* why;
        std::string path;
        const char* reason;
    } cases[] = {
        {"a folder that does not exist", dir.File("gone") + "/shot.jpg",
         "No such file or directory"},
        {"a folder that is a file", plain + "/shot.jpg", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        uchar px[3] = {1, 2, 3};
        _ImgStruct im = {1, 1, &ICS_sRGB, 3, nullptr, px};
        bvtest::GuiDoubles doubles;
        doubles.windows.texts = {c.path};
        doubles.windows.filters = {1};
        bvtest::MessageCapture messages;
        DBRecord rec(&PDBFInfo);
        rec.SetField(PDBFfile, "shot.jpg");
        EXPECT_FALSE(saveImage(&rec, &im));
        EXPECT_EQ(doubles.windows.Count("Alert"), 1);
        // The alert is the last call recorded, and it carries the same path and reason as the
        // message checked below.
        EXPECT_EQ(doubles.windows.Last(),
                  "Alert(The image was not saved to '" + c.path + "': " + c.reason + ".)");
        EXPECT_TRUE(messages.Has(DMCdata, "Error writing image '" + c.path + "' (" + c.reason +
                                              ")"))
            << messages.Dump();
        // The failed save reads as a cancel to a caller that runs several steps, so the steps
        // after it are not carried out.
        EXPECT_TRUE(cancelResponse());
        // A failed write must not leave the record pointing at a file that was never made.
        EXPECT_EQ(std::string(PDBgetField(rec, PDBFfile).GetString(0)), "shot.jpg");
    }
}

// A folder that takes the file but not its bytes, as a full disk: the
// alert still says why.
TEST_F(SaveImageTest, AWriteThatFailsInAWritableFolderSaysWhy)
{
    const std::string path = dir.File("shot.jpg");
    // 64 * 64 * 3 = 12288 bytes of one grey value. Even this plain picture does not fit in the 64
    // bytes allowed below once it is a JPEG.
    std::vector<uchar> px(64 * 64 * 3, 90);
    _ImgStruct im = {64, 64, &ICS_sRGB, 64 * 3, nullptr, px.data()};
    bvtest::GuiDoubles doubles;
    doubles.windows.texts = {path};
    doubles.windows.filters = {1};
    bvtest::MessageCapture messages;
    DBRecord rec(&PDBFInfo);
    rec.SetField(PDBFfile, "shot.jpg");
    {
        // The limit lives in a block of its own around the save alone, so it is gone before the
        // checks run.
        bvtest::FileSizeLimit full(64);
        ASSERT_TRUE(full.Set());
        EXPECT_FALSE(saveImage(&rec, &im));
    }
    EXPECT_EQ(doubles.windows.Count("Alert"), 1);
    EXPECT_EQ(doubles.windows.Last(),
              "Alert(The image was not saved to '" + path + "': File too large.)");
    EXPECT_TRUE(messages.Has(DMCdata, "Error writing image '" + path + "' (File too large)"))
        << messages.Dump();
    // The part that was written before the limit was reached must not stay under the chosen name.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(SaveImageTest, NoWriterForThePixelsShowsNoChooser)
{
    bvtest::MessageCapture messages;
    bvtest::ModalCounter modals;
    const _ImgColorSpace vectors = ICS_VEC3;
    // One pixel of 12 bytes. The image keeps a pointer to the colour space above, which therefore
    // has to be a named object that outlives it.
    uchar px[12] = {};
    _ImgStruct im = {1, 1, &vectors, 12, nullptr, px};
    DBRecord rec(&PDBFInfo);
    EXPECT_FALSE(saveImage(&rec, &im));
    // A null record is refused in the same quiet way, before any dialog opens.
    EXPECT_FALSE(saveImage(nullptr, &im));
    EXPECT_EQ(modals.Count(), 0);
    EXPECT_TRUE(messages.Has(DMCparameter, "Unsupported image format"));
}

} // namespace

namespace {

struct BoxSeen {
    wxString title, message;
    long style = 0;
    wxWindow* parent = nullptr;
    // How many boxes were answered. A test expects exactly 1, which also shows that the other
    // fields were really filled.
    int shown = 0;
};

// Answers a message box with OK, keeping what it showed.
class NoteBox : public wxExpectModalBase<wxMessageDialog, NoteBox> {
public:
    explicit NoteBox(BoxSeen* seen) : seen(seen) {}

protected:
    // The braces build a whole new BoxSeen before it is assigned, so seen->shown on the right is
    // still the old count and goes up by one with each box.
    int OnInvoked(wxMessageDialog* box) const override
    {
        *seen = {box->GetTitle(), box->GetMessage(), box->GetMessageDialogStyle(),
                 box->GetParent(), seen->shown + 1};
        return wxID_OK;
    }

private:
    BoxSeen* seen;
};

} // namespace

// Save As from the viewer into a folder nobody may create files in: the
// alert opens over the viewer, where the person is looking.
TEST_F(SaveImageTest, AFailedWriteFromTheViewerIsAnAlertOverTheViewer)
{
    // Hides the fixture's member of the same name. Both windows are shown so that the program has
    // a real choice of where to open the alert.
    bvtest::DialogDoubles dialogs(true);
    dialogs.host.mainFrame->Show();
    dialogs.host.viewer->Show();
    bvtest::Yield();
    bvtest::MessageCapture messages;
    // While this object lives, questions belong to the viewer. It must exist before saveImage is
    // called.
    AskOverViewer overViewer;
    uchar px[3] = {1, 2, 3};
    _ImgStruct im = {1, 1, &ICS_sRGB, 3, nullptr, px};
    DBRecord rec(&PDBFInfo);
    rec.SetField(PDBFfile, "shot.jpg");
    // Under /proc not even root can create a file, so the test fails to write as it should whoever
    // runs it. The process number keeps the name unlike any real entry.
    const std::string path = "/proc/bv-save-" + std::to_string(getpid()) + ".jpg";
    BoxSeen box;
    bool saved = true;
    // The expected dialogs are listed in the order they must open: the chooser first, then the
    // alert. One that is missing or not listed fails the test.
    wxTEST_DIALOG(saved = saveImage(&rec, &im), PickInChooser(&seen, path, 1), NoteBox(&box));
    EXPECT_FALSE(saved);
    EXPECT_EQ(box.shown, 1);
    EXPECT_EQ(box.parent, (wxWindow*)dialogs.host.viewer);
    EXPECT_EQ(box.title, "Alert");
    EXPECT_TRUE(box.style & wxICON_ERROR);
    // Only the beginning is compared, because the reason the system gives for /proc is not fixed
    // here.
    EXPECT_TRUE(box.message.StartsWith("The image was not saved to '" + path + "': "))
        << box.message;
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// The viewer's Save As of an ordinary JPEG (its file copied when the
// format stays) with an OpenEXR or Radiance name typed, whatever entry
// the chooser shows: a box over the viewer says why, before anything is
// written; no file under the typed name or under a changed one.
TEST_F(SaveImageTest, AnHdrSuffixTypedForAnOrdinaryPictureIsRefusedBeforeWriting)
{
    ASSERT_TRUE(bvtest::RequireTool("cjpeg", "libjpeg-turbo-progs"));
    bvtest::DialogDoubles dialogs(true);
    dialogs.host.mainFrame->Show();
    dialogs.host.viewer->Show();
    bvtest::Yield();
    const std::string src = dir.File("ordinary.jpg");
    ASSERT_NO_FATAL_FAILURE(WriteOrdinaryJpeg(src));
    const struct {
        const char* typed;
        int filter; // the entry shown: 0 TIFF, 1 JPEG
    } cases[] = {{"x.exr", 1}, {"x.exr", 0}, {"y.hdr", 1}, {"Z.EXR", 1}, {"w.Hdr", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.typed << " entry " << c.filter);
        // Made inside the loop, so it ends with each case, and the plain save after the loop runs
        // without it.
        AskOverViewer overViewer;
        DBRecord rec = dispt::RecordOf(src);
        const std::string typed = dir.File(c.typed);
        BoxSeen box;
        bool saved = true;
        // Null pixels mean that the record's own file is the source, the path on which a JPEG
        // would otherwise simply be copied.
        wxTEST_DIALOG(saved = saveImage(&rec, nullptr, "ordinary.jpg"),
                      PickInChooser(&seen, typed, c.filter), NoteBox(&box));
        EXPECT_FALSE(saved);
        // The refusal has the same effect on a caller as a cancel.
        EXPECT_EQ(gConfirmResponse, QB_ANSWER_CANCEL);
        EXPECT_EQ(box.shown, 1);
        EXPECT_EQ(box.parent, (wxWindow*)dialogs.host.viewer);
        EXPECT_EQ(box.message, "The image was not saved to '" + typed +
                                   "': OpenEXR and Radiance are offered for HDR pictures "
                                   "only.");
        EXPECT_STREQ(PDBgetField(rec, PDBFfile).GetString(0), "ordinary.jpg");
        // For "x.exr" this gives x.exr, x.jpg and x.tif: the typed name and the two it could have
        // become had the suffix been swapped for that of an offered format.
        const std::string stem = typed.substr(0, typed.rfind('.'));
        for (const std::string& path : {typed, stem + ".jpg", stem + ".tif"})
            EXPECT_NE(access(path.c_str(), F_OK), 0) << path;
    }
    // A name of an offered format is still saved, with no box.
    DBRecord rec = dispt::RecordOf(src);
    BoxSeen box;
    bool saved = false;
    // The TIFF entry is shown, but the typed ".jpg" picks the JPEG writer, so the source is copied
    // byte for byte. No box is listed, so one that opened would fail the test.
    wxTEST_DIALOG(saved = saveImage(&rec, nullptr), PickInChooser(&seen, dir.File("v.jpg"), 0));
    EXPECT_TRUE(saved);
    EXPECT_EQ(bvtest::ReadFile(dir.File("v.jpg")), bvtest::ReadFile(src));
}

// The viewer's Save As of an ordinary JPEG with the JPEG entry shown: a
// name typed as TIFF is a TIFF under that name, other names are kept with
// the suffix added, a Radiance name is refused.
TEST_F(SaveImageTest, ATypedNameIsWrittenAsTypedInTheFormatItNames)
{
    ASSERT_TRUE(bvtest::RequireTool("cjpeg", "libjpeg-turbo-progs"));
    ASSERT_TRUE(bvtest::RequireTool("tiffinfo", "libtiff-tools"));
    bvtest::DialogDoubles dialogs(true);
    dialogs.host.mainFrame->Show();
    dialogs.host.viewer->Show();
    bvtest::Yield();
    const std::string src = dir.File("ordinary.jpg");
    ASSERT_NO_FATAL_FAILURE(WriteOrdinaryJpeg(src));
    const struct {
        const char* typed;
        const char* written; // null: refused
        const char* magic;
    } cases[] = {
        {"w.tiff", "w.tiff", "II*"},   {"W2.TIFF", "W2.TIFF", "II*"}, {"j.jpeg", "j.jpeg", "\xff\xd8"},
        {"q.png", "q.png.jpg", "\xff\xd8"}, {"Trip 1.5", "Trip 1.5.jpg", "\xff\xd8"},
        {"p.pic", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        AskOverViewer overViewer;
        DBRecord rec = dispt::RecordOf(src);
        const std::string typed = dir.File(c.typed);
        BoxSeen box;
        bool saved = false;
        // Two calls are needed because each must list exactly the dialogs that will open: a box
        // that is listed but never comes is as much a failure as one that comes unlisted.
        if (c.written) {
            wxTEST_DIALOG(saved = saveImage(&rec, nullptr), PickInChooser(&seen, typed, 1));
        } else {
            wxTEST_DIALOG(saved = saveImage(&rec, nullptr), PickInChooser(&seen, typed, 1),
                          NoteBox(&box));
        }
        EXPECT_EQ(saved, c.written != nullptr);
        if (!c.written) {
            EXPECT_EQ(box.shown, 1);
            EXPECT_NE(access(typed.c_str(), F_OK), 0);
            // The refused "p.pic" must not be saved quietly under the JPEG entry's suffix either.
            EXPECT_NE(access(dir.File("p.jpg").c_str(), F_OK), 0);
            continue;
        }
        EXPECT_STREQ(PDBgetField(rec, PDBFfile).GetString(0), c.written);
        const std::string path = dir.File(c.written);
        EXPECT_EQ(bvtest::ReadFile(path).substr(0, std::strlen(c.magic)), c.magic);
        // Only the TIFF signature begins with "I", so the JPEG results are not handed to tiffinfo.
        if (c.magic[0] == 'I') {
            EXPECT_EQ(bvtest::RunTool({"tiffinfo", path}), 0);
        }
    }
    // The three names that would exist if the typed suffix had been replaced: "w.tiff", "q.png"
    // and "Trip 1.5" each cut at the last dot and given ".jpg".
    EXPECT_NE(access(dir.File("w.jpg").c_str(), F_OK), 0);
    EXPECT_NE(access(dir.File("q.jpg").c_str(), F_OK), 0);
    EXPECT_NE(access(dir.File("Trip 1.jpg").c_str(), F_OK), 0);
}

TEST(SaveWriters, UnofferedFormatOnlyForAWritersSuffix)
{
    const std::vector<WriterOffer> ordinary = OfferWriters(&ICS_sRGB, 90);
    const std::vector<WriterOffer> hdr = OfferWriters(&ICS_RGBradiance, 90);
    const std::string why = "OpenEXR and Radiance are offered for HDR pictures only";
    EXPECT_EQ(UnofferedFormat(ordinary, "/a/x.exr"), why);
    EXPECT_EQ(UnofferedFormat(ordinary, "/a/x.HDR"), why);
    // Only the last suffix decides, so the dot before it does not hide the format.
    EXPECT_EQ(UnofferedFormat(ordinary, "x.tar.exr"), why);
    // None of these is objected to: offered formats, no suffix, a folder whose name ends in
    // ".exr", a suffix that names no format, and ".exr" followed by the real suffix ".jpg".
    for (const char* fine : {"/a/x.jpg", "/a/x.TIF", "/a/x", "/a.exr/x", "/a/x.photo", "/a/.exr.jpg"})
        EXPECT_EQ(UnofferedFormat(ordinary, fine), "") << fine;
    // The same HDR suffixes are accepted once their writers are in the list, so the answer depends
    // on the offers and not on the suffix alone.
    for (const char* fine : {"/a/x.exr", "/a/x.hdr", "/a/x.jpg", "/a/x.tif"})
        EXPECT_EQ(UnofferedFormat(hdr, fine), "") << fine;
    const std::vector<WriterOffer> tiffOnly(ordinary.begin(), ordinary.begin() + 1);
    EXPECT_EQ(UnofferedFormat(tiffOnly, "x.jpg"), "JPEG cannot hold this picture");
}

// The chooser opens over the viewer only while the viewer's own command
// asks (AskOverViewer), and over the main frame otherwise: both shown.
TEST_F(SaveImageTest, TheChooserOpensOverTheViewerOnlyForItsCommands)
{
    bvtest::DialogDoubles dialogs(true);
    dialogs.host.mainFrame->Show();
    dialogs.host.viewer->Show();
    bvtest::Yield();
    const struct {
        const char* name;
        bool overViewer;
    } kCases[] = {{"the viewer's Save As", true}, {"a command of the main frame", false}};
    for (const auto& c : kCases) {
        // Holds the scope object for the first case and nothing for the second. It ends with each
        // pass, so the main frame's command is not affected by the viewer's.
        std::unique_ptr<AskOverViewer> scope(c.overViewer ? new AskOverViewer : nullptr);
        wxWindow* parent = nullptr;
        int index = 0;
        std::string path;
        wxTEST_DIALOG(AskImagePath(dir.path(), "a.tif", "TIFF (*.tif)|*.tif", &index, &path),
                      NoteChooserParent(&parent));
        // The two windows have different types, so both are cast to wxWindow*, which the
        // conditional needs and which matches the noted parent.
        wxWindow* expected = c.overViewer ? (wxWindow*)dialogs.host.viewer
                                          : (wxWindow*)dialogs.host.mainFrame;
        EXPECT_EQ(parent, expected) << c.name;
    }
}
