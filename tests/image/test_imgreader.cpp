// Reader registry with fake readers, error reports, request alignment,
// frame arithmetic and write requests.
#include "imgreader.h"

#include "support/msgcapture.h"
#include "support/tempfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/asuser.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives the reader registry with two fake formats whose open and close functions bump gOpens and
// gCloses, so tests can tell whether a reader was asked and whether a failed one was released.
// FakeFiles supplies files whose first four bytes decide what fakeOpenWith() does, and a message
// capture records what the library reports. The registry is shared by the whole process and keeps
// its entries between tests, so tests add the readers they need again and the one that fills it
// has to come after them. The remaining tests check sampling, frame, write buffer and pixel aspect
// helpers without any reader.
int gCloses = 0;
int gOpens = 0;

// A fake format: files starting "FAKE" open, "FAKX" are recognised but
// broken, anything else is not this format.
_ImgReader* fakeOpenWith(const char* path, const IRInterface* iface)
{
    gOpens++;
    FILE* fp = fopen(path, "rb");
    if (!fp)
        return nullptr;
    char magic[4] = {0};
    size_t n = fread(magic, 1, 4, fp);
    fclose(fp);
    // Only three bytes are compared, so FAKE and FAKX both pass and the fourth byte decides below.
    // A file shorter than four bytes is refused.
    if (n != 4 || memcmp(magic, "FAK", 3) != 0)
        return nullptr;
    _ImgReader* r = new _ImgReader(iface, path);
    r->xres = 40;
    r->yres = 30;
    // The broken file still gives a non-null reader, with its error set. The library has to notice
    // the error and close the reader, which the gCloses checks confirm.
    if (magic[3] == 'X')
        PsetReaderErr(r, IREformat, "illegal read rectangle");
    return r;
}

void fakeClose(_ImgReader* r)
{
    // The reader came from new in fakeOpenWith(), so closing deletes it and the pointer is dead
    // afterwards.
    gCloses++;
    delete r;
}

// The open functions need the addresses of the interfaces and the interfaces need the open
// functions. A const object can only be declared ahead of its definition with extern.
extern const IRInterface fakeA, fakeB;
_ImgReader* openA(const char* p) { return fakeOpenWith(p, &fakeA); }
_ImgReader* openB(const char* p) { return fakeOpenWith(p, &fakeB); }

// The list is split at the dots and its first entry counts as a suffix too: "fake" targets this
// reader alone, while "fk" is in both lists.
const IRInterface fakeA = {"FAKE.fk.fak", openA, nullptr, nullptr, nullptr, nullptr,
                           nullptr,       fakeClose};
const IRInterface fakeB = {"Other.fk", openB, nullptr, nullptr, nullptr, nullptr, nullptr,
                           fakeClose};

// Files written into a folder that is removed with everything in it.
struct FakeFiles {
    bvtest::TempDir dir;
    std::string write(const std::string& name, const char* content, mode_t mode = 0644)
    {
        std::string p = dir.File(name);
        bvtest::WriteFile(p, content);
        // The mode is set after writing, so even a file of mode 0 has its content, and chmod is
        // not subject to the umask.
        chmod(p.c_str(), mode);
        return p;
    }
};

TEST(Registry, SuffixMatch)
{
    // A suffix has to equal one whole entry between dots, in either case: "TIF" matches
    // "TIFF.tif", but "ti" and "tiffx" do not. An empty or null suffix and a null list match
    // nothing.
    struct Case {
        const char* suffix;
        const char* list;
        int want;
    } cases[] = {{"tiff", "TIFF.tif", 1},
                 {"TIF", "TIFF.tif", 1},
                 {"ti", "TIFF.tif", 0},
                 {"tiffx", "TIFF.tif", 0},
                 {"JPG", "JPEG.jpg.jfif.jff.jiff", 1},
                 {"jfif", "JPEG.jpg.jfif.jff.jiff", 1},
                 {"jiff", "JPEG.jpg.jfif.jff.jiff", 1},
                 {"xyze", "Radiance.hdr.pic.rgbe.xyze", 1},
                 {"rgb", "Radiance.hdr.pic.rgbe.xyze", 0},
                 {"", "TIFF.tif", 0},
                 {nullptr, "TIFF.tif", 0},
                 {"tif", nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PmatchSuffix(c.suffix, c.list), c.want) << (c.suffix ? c.suffix : "NULL");
}

TEST(Registry, AddAndTarget)
{
    int a = PaddIReaderI(&fakeA);
    ASSERT_GE(a, 0);
    // Adding a reader again returns its old index instead of taking a second slot, so the tests
    // can each register the pair without caring which ran first.
    EXPECT_EQ(PaddIReaderI(&fakeA), a);
    int b = PaddIReaderI(&fakeB);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(PaddIReaderI(nullptr), -1);
    // Sized for the whole registry, since every registered reader could match one suffix.
    const IRInterface* list[PIR_MAXREADERS];
    ASSERT_EQ(PtargetReader(list, "FK"), 2);
    // The list comes in order of registration, the reverse of the order in which opening tries the
    // readers.
    EXPECT_EQ(list[0], &fakeA);
    EXPECT_EQ(list[1], &fakeB);
    ASSERT_EQ(PtargetReader(list, "fake"), 1);
    EXPECT_EQ(PtargetReader(list, "png"), 0);
    EXPECT_EQ(PtargetReader(nullptr, "fk"), 0);
}

TEST(Registry, OpenFile)
{
    PaddIReaderI(&fakeA);
    PaddIReaderI(&fakeB);
    FakeFiles dir;
    bvtest::MessageCapture cap;
    std::string good = dir.write("good.fak", "FAKE data");
    _ImgReader* r = PopenImageF(good.c_str(), 0, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ri, &fakeA);
    EXPECT_STREQ(r->file, good.c_str());
    EXPECT_EQ(r->nframes, 1);
    EXPECT_FLOAT_EQ(r->pixaspect, 1.f);
    r->ri->close(r);
    EXPECT_TRUE(cap.Notices().empty());

    // Both readers serve .fk; the later one is tried first.
    std::string both = dir.write("x.fk", "FAKE");
    r = PopenImageF(both.c_str(), 0, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ri, &fakeB);
    r->ri->close(r);
    // Naming an interface overrides that order: fakeA opens the file although fakeB was added
    // later.
    r = PopenImageF(both.c_str(), 0, &fakeA);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ri, &fakeA);
    r->ri->close(r);

    struct Case {
        std::string path;
        int cls;
        std::string text;
    } cases[] = {
        {dir.write("nosuffix", "FAKE"), DMCparameter, ""},
        {dir.write("pic.png", "FAKE"), DMCparameter, ""},
        {dir.write("notfake.fak", "JUNK"), DMCresource, ""},
        {dir.write("unreadable.fak", "FAKE", 0), DMCresource, ""},
    };
    // The texts quote full paths, which are known only once dir.write() has made the files.
    cases[0].text = "Unsupported image format '" + cases[0].path + "'";
    cases[1].text = "Unsupported image format '" + cases[1].path + "'";
    cases[2].text = "Cannot open '" + cases[2].path + "'";
    cases[3].text = "Cannot open '" + cases[3].path + "' (Permission denied)";
    // Permission bits do not stop root, so the mode 0 case would open there instead of failing.
    bool root = geteuid() == 0;
    for (const Case& c : cases) {
        if (root && c.path.find("unreadable") != std::string::npos)
            continue;
        cap.Clear();
        int opens = gOpens;
        EXPECT_EQ(PopenImageF(c.path.c_str(), 0, nullptr), nullptr);
        ASSERT_EQ(cap.Notices().size(), 1u) << c.path;
        EXPECT_EQ(cap.Notices()[0].cls, c.cls);
        EXPECT_EQ(cap.Notices()[0].text, c.text);
        if (c.path.find("unreadable") != std::string::npos) {
            EXPECT_EQ(gOpens, opens); // refused before any reader is asked
        }
        cap.Clear();
        // With the second argument set to 1 the same failure must give a null result and no
        // notice.
        EXPECT_EQ(PopenImageF(c.path.c_str(), 1, nullptr), nullptr);
        EXPECT_TRUE(cap.Notices().empty());
    }

    // Recognised but broken: only the reader's own report, reader closed.
    std::string broken = dir.write("broken.fak", "FAKX");
    cap.Clear();
    int closes = gCloses;
    EXPECT_EQ(PopenImageF(broken.c_str(), 0, nullptr), nullptr);
    EXPECT_EQ(gCloses, closes + 1);
    ASSERT_EQ(cap.Notices().size(), 1u);
    EXPECT_EQ(cap.Notices()[0].cls, DMCdata);
    // The reader set only the detail; the path and the "Format error" prefix are added when the
    // error is reported.
    EXPECT_EQ(cap.Notices()[0].text, broken + ": Format error: illegal read rectangle");
    EXPECT_EQ(PopenImageF(nullptr, 0, nullptr), nullptr);
}

TEST(Registry, OpenGivesTheReasonQuietly)
{
    PaddIReaderI(&fakeA);
    PaddIReaderI(&fakeB);
    FakeFiles dir;
    bvtest::MessageCapture cap;
    char why[80];
    // Old text in the buffer shows that a successful open empties it.
    strcpy(why, "stale");
    _ImgReader* r = PopenImageWhy(dir.write("good.fak", "FAKE").c_str(), nullptr, why, sizeof why);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(why, "");
    r->ri->close(r);

    struct Case {
        std::string path;
        const char* why;
    } cases[] = {
        {dir.write("nosuffix", "FAKE"), "no reader for its suffix"},
        {dir.write("notfake.fak", "JUNK"), "not a picture this program reads"},
        {dir.write("unreadable.fak", "FAKE", 0), "cannot read the file (Permission denied)"},
        {dir.write("broken.fak", "FAKX"), "Format error: illegal read rectangle"},
    };
    for (const Case& c : cases) {
        if (geteuid() == 0 && c.path.find("unreadable") != std::string::npos)
            continue; // root reads it all the same
        const int closes = gCloses;
        EXPECT_EQ(PopenImageWhy(c.path.c_str(), nullptr, why, sizeof why), nullptr);
        EXPECT_STREQ(why, c.why) << c.path;
        // The bool adds 1 for the broken file alone: it is the one case where a reader was created
        // and has to be closed.
        EXPECT_EQ(gCloses, closes + (c.path.find("broken") != std::string::npos));
    }
    // A short room keeps the start; no room, or none asked for, is fine.
    char small[7];
    // Seven bytes hold six characters and the terminator, so "Format error: ..." is cut to
    // "Format".
    EXPECT_EQ(PopenImageWhy(cases[3].path.c_str(), nullptr, small, sizeof small), nullptr);
    EXPECT_STREQ(small, "Format");
    EXPECT_EQ(PopenImageWhy(cases[3].path.c_str(), nullptr, small, 0), nullptr);
    EXPECT_EQ(PopenImageWhy(cases[3].path.c_str(), nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(PopenImageWhy(nullptr, nullptr, why, sizeof why), nullptr);
    EXPECT_STREQ(why, "");
    EXPECT_TRUE(cap.All().empty());
}

// A file of mode 000, opened by an ordinary user: the reason carries the
// system's words.
TEST(Registry, UnreadableFileGivesTheSystemsReason)
{
    PaddIReaderI(&fakeA);
    FakeFiles dir;
    const std::string path = dir.write("locked.fak", "FAKE", 0);
    // Gives every user passage through the folder, so that the refusal comes from the file's own
    // mode 000.
    ASSERT_EQ(chmod(dir.dir.path().c_str(), 0755), 0);
    // The callback returns a code instead of asserting: 0 for the expected reason, 1 if the file
    // opened, 2 if the reason has other words.
    const int said = bvtest::AsOrdinaryUser([&path] {
        char why[120];
        if (PopenImageWhy(path.c_str(), nullptr, why, sizeof why) != nullptr)
            return 1;
        return std::string(why) == "cannot read the file (Permission denied)" ? 0 : 2;
    });
    EXPECT_EQ(said, 0);
}

TEST(Registry, ReportErrors)
{
    bvtest::MessageCapture cap;
    _ImgReader r(&fakeA, "/some/file.fak");
    PreportReaderErr(&r); // code 0: silent
    PreportReaderErr(nullptr);
    EXPECT_TRUE(cap.All().empty());
    // The error code picks both the message class and the prefix before the detail; IREunknown
    // adds no prefix.
    struct Case {
        int code;
        int cls;
        const char* text;
    } cases[] = {
        {IREformat, DMCdata, "/some/file.fak: Format error: illegal read rectangle"},
        {IREunknown, DMCparameter, "/some/file.fak: illegal read rectangle"},
        {IREunsupported, DMCparameter, "/some/file.fak: Unsupported feature: illegal read rectangle"},
        {IREtruncated, DMCdata, "/some/file.fak: Truncated file: illegal read rectangle"},
        {IREread, DMCsystem, "/some/file.fak: Read error: illegal read rectangle"},
        {IREmemory, DMCmemory, "/some/file.fak: Out of memory: illegal read rectangle"},
    };
    for (const Case& c : cases) {
        cap.Clear();
        // One reader serves all the cases, so each call must replace the code and text set before
        // it.
        PsetReaderErr(&r, c.code, "illegal read rectangle");
        PreportReaderErr(&r);
        ASSERT_EQ(cap.All().size(), 1u);
        EXPECT_EQ(cap.All()[0].cls, c.cls);
        EXPECT_EQ(cap.All()[0].text, c.text);
    }
}

TEST(Registry, LongPathAndDetailAreBounded)
{
    bvtest::MessageCapture cap;
    std::string longPath(5000, 'p');
    _ImgReader r(&fakeA, longPath.c_str());
    // The constructor cuts the 5000-character path to what fits r.file with its terminator, and
    // PsetReaderErr does the same for the detail.
    EXPECT_EQ(strlen(r.file), sizeof r.file - 1);
    std::string longDetail(1000, 'd');
    PsetReaderErr(&r, IREformat, longDetail.c_str());
    EXPECT_EQ(strlen(r.errmsg), sizeof r.errmsg - 1);
    // Both arrays are now full to the last byte, so the report must take their sizes as limits and
    // still end within DMESSAGE_BUFSIZE.
    memset(r.file, 'q', sizeof r.file); // unterminated by a careless reader
    memset(r.errmsg, 'e', sizeof r.errmsg);
    PreportReaderErr(&r);
    ASSERT_EQ(cap.All().size(), 1u);
    EXPECT_LT(cap.All()[0].text.size(), (size_t)DMESSAGE_BUFSIZE);

    FakeFiles dir;
    std::string name(300, 'n');
    cap.Clear();
    // The path is 13 + 5 * 300 + 4 + 4 = 1521 characters long, which the failure message has to
    // quote without overrunning its buffer.
    std::string missing = "/nonexistent/" + name + "/" + name + "/" + name + "/" + name +
                          "/" + name + ".fak";
    EXPECT_EQ(PopenImageF(missing.c_str(), 0, nullptr), nullptr);
    ASSERT_EQ(cap.All().size(), 1u);
    EXPECT_LT(cap.All()[0].text.size(), (size_t)DMESSAGE_BUFSIZE);
}

TEST(ReadBuf, FixSampling)
{
    // Edges move to multiples of the step, so the rectangle can shrink or grow: at step 4, left 5
    // becomes 4, right 22 becomes 20 and bottom 3 becomes 4. A step below 1 becomes 1 and leaves
    // the rectangle alone.
    struct Case {
        int s;
        _ImgRect in, out;
        int sOut;
    } cases[] = {
        {4, {5, 22, 0, 3}, {4, 20, 0, 4}, 4},
        {1, {5, 22, 0, 3}, {5, 22, 0, 3}, 1},
        {0, {5, 22, 0, 3}, {5, 22, 0, 3}, 1},
        {-3, {5, 22, 0, 3}, {5, 22, 0, 3}, 1},
        {8, {0, 4000, 0, 3000}, {0, 4000, 0, 3000}, 8},
        {8, {0, 4001, 0, 7}, {0, 4000, 0, 8}, 8},
    };
    for (const Case& c : cases) {
        _ImgReadBuf rb;
        memset(&rb, 0, sizeof rb);
        rb.rect = c.in;
        rb.subsample = c.s;
        ImgFixSampling(&rb);
        EXPECT_EQ(rb.subsample, c.sOut);
        EXPECT_EQ(rb.rect.xleft, c.out.xleft);
        EXPECT_EQ(rb.rect.xright, c.out.xright);
        EXPECT_EQ(rb.rect.ytop, c.out.ytop);
        EXPECT_EQ(rb.rect.ybottom, c.out.ybottom);
    }
}

TEST(Frames, AbsFrame)
{
    // Cycle and relative modes count from the current frame, absolute does not. Loop wraps, so 4 +
    // 1 of 5 frames gives 0. Ping-pong turns back, so 5 steps from 0 show frame 4 again and 9
    // steps return to 0. Where nothing wraps, the frame is clamped and the result is 0, as for
    // page 0 + 7, which gives 4. With 0 frames, only the current frame is accepted and the frame
    // stays as it was.
    struct Case {
        int cur, nframes, type, n, mode;
        int want, ok;
    } cases[] = {
        {4, 5, IFTloop, 1, ISMcycle, 0, 1},
        {0, 5, IFTloop, -5, ISMcycle, 0, 1},
        {0, 5, IFTloop, -1, ISMcycle, 4, 1},
        {0, 5, IFTpingpong, 5, ISMabsolute, 4, 0},
        {0, 5, IFTpingpong, 5, ISMcycle, 4, 1},
        {0, 5, IFTpingpong, 9, ISMcycle, 0, 1},
        {0, 5, IFTpingpong, -2, ISMcycle, 2, 1},
        {0, 5, IFTpages, 7, ISMrelative, 4, 0},
        {3, 5, IFTpages, -7, ISMrelative, 0, 0},
        {1, 5, IFTpages, 2, ISMrelative, 3, 1},
        {2, 0, IFTpages, 1, ISMabsolute, 2, 0},
        {2, 0, IFTpages, 2, ISMabsolute, 2, 1},
        {0, 5, IFTtimed, 9, ISMcycle, 4, 0},
    };
    for (const Case& c : cases) {
        // PabsFrame reads the current frame from f and overwrites it with the target, even when it
        // returns 0.
        int f = c.cur;
        EXPECT_EQ(PabsFrame(&f, c.nframes, c.type, c.n, c.mode), c.ok)
            << c.cur << " " << c.n << " mode " << c.mode;
        EXPECT_EQ(f, c.want) << c.cur << " " << c.n << " mode " << c.mode;
    }
    // ping-pong sequence over 3 frames
    const int seq[] = {0, 1, 2, 2, 1, 0, 0, 1};
    // Each end frame shows twice, at steps 2 and 3 and at steps 5 and 6, so three frames repeat
    // after six steps. Every step is counted afresh from frame 0.
    for (int t = 0; t < 8; t++) {
        int f = t == 0 ? 1 : 0;
        PabsFrame(&f, 3, IFTpingpong, t, ISMcycle);
        if (t > 0) {
            EXPECT_EQ(f, seq[t]) << t;
        }
    }
}

TEST(WriteBuf, FromImage)
{
    _ImgStruct im = {5, 4, &ICS_sRGB, 0, nullptr, nullptr};
    _ImgWriteBuf wb;
    // An image without pixels is refused, so PnewImage has to come first.
    EXPECT_FALSE(PsetWriteBuf(&wb, &im));
    ASSERT_TRUE(PnewImage(&im, 0));
    ASSERT_TRUE(PsetWriteBuf(&wb, &im));
    EXPECT_EQ(wb.xres, 5);
    EXPECT_EQ(wb.rowsize, 15);
    EXPECT_EQ(wb.csp, &ICS_sRGB);
    // The write buffer borrows the image's pixels, so the image must stay allocated for as long as
    // the buffer is in use.
    EXPECT_EQ(wb.img, im.img);
    EXPECT_FLOAT_EQ(wb.pixaspect, 1.f);
    EXPECT_EQ(wb.info.flags, 0u);
    EXPECT_FALSE(PsetWriteBuf(nullptr, &im));
    PfreeImage(&im);
}

// Last: fills the process-wide registry.
TEST(Registry, ZFullRegistry)
{
    // Static because the registry holds the addresses, which must stay valid after the test
    // returns.
    static IRInterface extra[PIR_MAXREADERS + 1];
    int last = 0;
    for (int i = 0; i <= PIR_MAXREADERS; i++) {
        // Readers are told apart by address, so each copy of fakeA takes a slot of its own.
        // Offering one more than PIR_MAXREADERS makes the last one fail however many were there
        // before.
        extra[i] = fakeA;
        last = PaddIReaderI(&extra[i]);
    }
    EXPECT_EQ(last, -1);
    int count = 0;
    // The table ends with a null entry even when full, so code walking it needs no count.
    while (PIReaderI[count])
        count++;
    EXPECT_EQ(count, PIR_MAXREADERS);
}

TEST(ImgReader, SanePixelAspect)
{
    // Ratios from 1/16 to 16 are kept, both ends included. Anything else becomes 1 instead of the
    // nearest limit: 16.5 gives 1, not 16, and so do zero, negatives, NaN and the infinities.
    const struct {
        double in;
        float out;
    } rows[] = {
        {1, 1},         {2, 2},         {0.5, 0.5},     {16, 16},
        {1.0 / 16, 1.0f / 16},          {16.5, 1},      {1.0 / 17, 1},
        {0, 1},         {-2, 1},        {1e-7, 1},      {1e7, 1},
        {NAN, 1},       {INFINITY, 1},  {-INFINITY, 1},
    };
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(PsanePixAspect(r.in), r.out) << r.in;
}

} // namespace
