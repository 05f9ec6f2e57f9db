// The image export command as a person runs it: the confirmation of a
// lone record, the folder chooser and the options dialog answered in
// turn, then the files in the folder: numbered or named after the
// records, sized, cropped, copied byte for byte or rendered, JPEG-HDR for
// HDR data; what Cancel, a stop of the progress, taken names and hostile
// File values do.

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include <wx/testing.h>

#include "bv_events.h"
#include "dmessage.h"
#include "exchange_pictures.h"
#include "exportnames.h"
#include "exchangeport.h"
#include "exportoptions.h"
#include "exchange/failedrun.h"
#include "formats/jpeg_testutil.h"
#include "fnv1a.h"
#include "imgexport.h"
#include "jrandom.h"
#include "pcontextstate.h"
#include "pdispimg.h"
#include "support/controllerfixture.h"
#include "support/expectdialogs.h"
#include "support/filelimit.h"
#include "support/msgcapture.h"
#include "support/tools.h"
#include "support/wxtestapp.h"

namespace {

using bvtest::ExpectSetDialog;

// Size entries: 0 is 256, 8 is "Original"; crop entries: 0 "Off", 3 "5x7".
struct Options {
    // The pinned cases at the end fill this struct by position, so the order bits, size, crop,
    // quality must stay. The defaults are what a plain Options() exports: numbered names, longer
    // side 256, no crop, quality 90.
    int bits = IEB_RENAME;
    int sizeIdx = 0;
    int cropIdx = 0;
    int quality = 90;
};

// Gives each test a folder src for the pictures and a folder out for the export. A test writes
// pictures, shows them as records with ShowFiles or JPEGs, then drives the command with Run and
// looks at the files, the messages and the recorded questions.
class ExportTest : public bvtest::ControllerFixture<bvtest::WxTest> {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        // The reader table belongs to the whole program, so the readers are loaded only while its
        // first slot is still empty.
        if (!PIReaderI[0])
            PloadStandardReaders();
        // The command remembers its options from one run to the next. Without this reset a test
        // would start from the choices of the one before, and the expected first-run defaults
        // would not hold.
        resetImageExportState();
        src = dir.File("src");
        out = dir.File("out");
        mkdir(src.c_str(), 0777);
        mkdir(out.c_str(), 0777);
    }
    void TearDown() override
    {
        resetImageExportState();
        ControllerFixture::TearDown();
    }
    // Shows records of the named files in src.
    void ShowFiles(const std::vector<std::string>& names)
    {
        // The old records go first, so a second call in one test shows just the new list. The
        // records keep the order of names, which lets a test address them by index.
        ctx()->Clear(nullptr);
        ctx()->SetSource(src.c_str());
        for (const std::string& name : names)
            ctx()->Display().NewRecord() = xpics::RecordOf(src + "/" + name);
        ctx()->Reconcile();
        // With no record selected the export takes the whole display, which the counts expected by
        // the tests rely on.
        ctx()->SelectNone();
    }
    // Writes p1.jpg to pn.jpg and shows them. It returns void because a failing ASSERT_TRUE leaves
    // the function with a plain return.
    void JPEGs(int n, int w = 400, int h = 300)
    {
        std::vector<std::string> names;
        for (int i = 1; i <= n; ++i) {
            names.push_back("p" + std::to_string(i) + ".jpg");
            ASSERT_TRUE(xpics::WriteJPEG(src + "/" + names.back(), w, h, 85));
        }
        ShowFiles(names);
    }
    int Run(const Options& o, const std::string& folder)
    {
        // Stays -1 if the command is never run, which no expected count equals.
        int n = -1;
        gui->windows.texts = {folder};
        // wxTEST_DIALOG fails the test if the options dialog does not appear or a different modal
        // dialog does. The lambda sets the controls while the dialog is up, then it is closed with
        // OK; the folder question before it is answered from texts.
        wxTEST_DIALOG(n = exportImages(), ExpectSetDialog<ImageExportOptions>(
                          [&o](ImageExportOptions* d) {
                              d->set_iexp_options(0, 0, o.bits);
                              d->setImgIdx(o.sizeIdx);
                              d->setCropIdx(o.cropIdx);
                              d->setQuality(o.quality);
                          },
                          wxID_OK));
        return n;
    }

    std::string src, out;
};

TEST(ExportMetadata, QualityAndTheToneMappingParameter)
{
    _ImgWriteBuf wb;
    wb.info = defImgInfo;
    // Text already present must survive: the tone mapping line is added after "A=1", not written
    // over it.
    snprintf(wb.info.params, sizeof wb.info.params, "A=1\n");
    markJPEGWrite(&wb, 77, true);
    EXPECT_EQ(77, wb.info.quality);
    EXPECT_TRUE(wb.info.flags & 0x40000);
    EXPECT_TRUE(wb.info.flags & 0x10000);
    EXPECT_STREQ("A=1\nJHtmo=multiscale\n", wb.info.params);

    // Back to the defaults, or the flags and text of the first call would still be there for the
    // checks below.
    wb.info = defImgInfo;
    markJPEGWrite(&wb, 80, false);
    EXPECT_FALSE(wb.info.flags & 0x10000) << "inline album pictures: quality only";
    EXPECT_STREQ("", wb.info.params);

    // Fills the array up to its last byte, which holds the terminator. The added line then has no
    // room, and the length must still be one less than the array's size.
    memset(wb.info.params, 'x', sizeof wb.info.params - 1);
    wb.info.params[sizeof wb.info.params - 1] = '\0';
    markJPEGWrite(&wb, 80, true);
    EXPECT_EQ(sizeof wb.info.params - 1, strlen(wb.info.params)) << "a full text is not overrun";
}

TEST_F(ExportTest, ThreeRecordsRenamedIntoAnEmptyFolder)
{
    JPEGs(3);
    EXPECT_EQ(3, Run(Options(), out));
    // The longer side becomes 256 and the other follows: 300 * 256 / 400 = 192.
    for (const char* name : {"img0001.jpg", "img0002.jpg", "img0003.jpg"})
        xpics::ExpectSize(out + "/" + name, 256, 192);
    EXPECT_FALSE(xpics::Exists(out + "/img0004.jpg"));
    EXPECT_EQ("EchoAction(Exported,3)", gui->frame->Last());
    EXPECT_TRUE(msgs.Contains(DMCinfo, "Image written to '"));
}

// What an export killed midway left (a temporary file whose writer is
// gone) goes with the next export into that folder, the pictures reduced
// on helpers or here; the temporaries of this export leave nothing.
TEST_F(ExportTest, AKilledExportsTemporariesGoWithTheNextExport)
{
    // Yields the number of a process that is certainly gone. The child must also be waited for,
    // since an ended but unreaped child still holds its process number.
    const pid_t child = fork();
    // The child leaves through _exit, so it neither runs the exit handlers nor flushes the output
    // buffers it shares in copy with the test program.
    if (child == 0)
        _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    JPEGs(3);
    // With 0 the pictures are reduced on the calling thread, with 3 on helpers. Each pass has a
    // folder of its own, so the numbering starts at 1 in both.
    for (int helpers : {0, 3}) {
        SCOPED_TRACE("helpers " + std::to_string(helpers));
        setExportHelpers(helpers);
        const std::string folder = dir.File("out" + std::to_string(helpers));
        mkdir(folder.c_str(), 0777);
        // The leftover carries the hidden name of its target, the mark, the writer's process
        // number and a random-looking tail. The number is that of the child that has ended.
        const std::string left =
            folder + "/.img0001.jpg" + SAFEWRITE_TEMP_MARK + std::to_string(child) + ".YcV9W3";
        ASSERT_TRUE(bvtest::WriteFile(left, "half a picture"));
        EXPECT_EQ(3, Run(Options(), folder));
        EXPECT_FALSE(xpics::Exists(left));
        // Counts names that begin with a dot, so it catches temporaries of this export as well as
        // the planted one.
        int hidden = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            hidden += e.path().filename().string()[0] == '.';
        EXPECT_EQ(hidden, 0);
    }
    // The helper count outlives the test, so it is set back once both passes are done.
    setExportHelpers(-1);
}

TEST_F(ExportTest, NumberingFollowsTakenNumbersAndSkipsGaps)
{
    JPEGs(2);
    // The search finds 4 after the run 1 to 3; the second record must go
    // past 5 rather than be refused.
    for (const char* taken : {"img0001.jpg", "img0002.jpg", "img0003.jpg", "img0005.jpg"})
        xpics::WriteJPEG(out + "/" + taken, 8, 8, 50);
    EXPECT_EQ(2, Run(Options(), out));
    xpics::ExpectSize(out + "/img0004.jpg", 256, 192);
    xpics::ExpectSize(out + "/img0006.jpg", 256, 192);
    // Still 8 by 8: the picture that held number 5 was passed over, not replaced.
    xpics::ExpectSize(out + "/img0005.jpg", 8, 8);
    // A number already taken is skipped silently, without the message that a taken kept name gets.
    EXPECT_EQ(0, msgs.Count(DMCresource));
}

TEST_F(ExportTest, RenameAndOverwriteRestartAtOne)
{
    JPEGs(1);
    xpics::WriteJPEG(out + "/img0001.jpg", 8, 8, 50);
    Options o;
    // With overwriting on, taken numbers no longer push the start upward: the 8 by 8 picture at
    // number 1 is replaced instead of 2 being used.
    o.bits = IEB_RENAME | IEB_OVERWRITE;
    EXPECT_EQ(1, Run(o, out));
    xpics::ExpectSize(out + "/img0001.jpg", 256, 192);
}

TEST_F(ExportTest, OneRecordIsConfirmedAndCancelWritesNothing)
{
    JPEGs(1);
    // This answers the confirmation that a lone record gets, which comes ahead of the folder and
    // the options.
    gui->windows.answers.push_back(QB_ANSWER_CANCEL);
    bvtest::ModalCounter none;
    EXPECT_EQ(0, exportImages());
    EXPECT_EQ(0, none.Count()) << "no chooser after Cancel";
    ASSERT_FALSE(gui->windows.calls.empty());
    EXPECT_NE(std::string::npos, gui->windows.calls[0].find("Export 1 image?"))
        << gui->windows.calls[0];

    int n = -1;
    gui->windows.texts = {out};
    // The null callback leaves the dialog as it came up; the command is given up at the options
    // this time, one step later than above.
    wxTEST_DIALOG(n = exportImages(), ExpectSetDialog<ImageExportOptions>(nullptr, wxID_CANCEL));
    EXPECT_EQ(0, n);
    EXPECT_TRUE(msgs.Has(DMCtrace, "User cancelled image export"));
    // Both possible names are checked, the numbered one and the kept one, so the result does not
    // depend on the rename option.
    EXPECT_FALSE(xpics::Exists(out + "/img0001.jpg"));
    EXPECT_FALSE(xpics::Exists(out + "/p1.jpg"));
}

// The folder question over the main frame, offering the last folder
// chosen; Cancel exports nothing.
TEST_F(ExportTest, TheFolderIsAskedForAndCancelWritesNothing)
{
    // Two records, because a lone one would be confirmed first and that question would take the
    // Cancel meant for the folder.
    JPEGs(2);
    EXPECT_EQ(2, Run(Options(), out));
    gui->windows.answers = {QB_ANSWER_CANCEL};
    bvtest::ModalCounter none;
    EXPECT_EQ(0, exportImages());
    EXPECT_EQ(0, none.Count()) << "no options after Cancel";
    EXPECT_EQ(gConfirmResponse, QB_ANSWER_CANCEL);
    // The first run left its folder behind as the one to offer, so the question carries the path
    // of out.
    EXPECT_EQ(gui->windows.Last(), "AskFolder(Choose folder for exported images," + out + ")");
    EXPECT_EQ(gui->windows.paths.back().over, ASK_OVER_MAIN_FRAME);
    EXPECT_TRUE(xpics::Exists(out + "/img0002.jpg"));
    // A second run would have gone on at number 3, so its absence shows that nothing was written
    // after the Cancel.
    EXPECT_FALSE(xpics::Exists(out + "/img0003.jpg"));
}

TEST_F(ExportTest, UnchangedJPEGIsCopiedAndARotationRenders)
{
    JPEGs(2);
    // Turned by a quarter, the 400 by 300 picture has to come out as 300 by 400, which a copy of
    // the file cannot give.
    ctx()->Display()[1].SetField(PDBForient, 90);
    Options o;
    o.bits = 0;
    o.sizeIdx = 8; // Original
    EXPECT_EQ(2, Run(o, out));
    // The bytes are compared inside EXPECT_TRUE so that a failure does not print two whole
    // pictures. The file was written at quality 85 and is still copied although 90 is asked for.
    EXPECT_TRUE(xpics::ReadAll(src + "/p1.jpg") == xpics::ReadAll(out + "/p1.jpg")) << "copied";
    EXPECT_FALSE(xpics::ReadAll(src + "/p2.jpg") == xpics::ReadAll(out + "/p2.jpg")) << "rendered";
    xpics::ExpectSize(out + "/p2.jpg", 300, 400);
}

TEST_F(ExportTest, CropEntriesInBothOrientations)
{
    JPEGs(2, 600, 400);
    ctx()->Display()[1].SetField(PDBForient, 90);
    Options o;
    o.bits = IEB_RENAME;
    o.sizeIdx = 8;
    o.cropIdx = 3; // 5x7
    EXPECT_EQ(2, Run(o, out));
    // The height of 400 is kept and the width cut to 400 * 7 / 5 = 560. The turned record is 400
    // by 600 and its height is cut to 560 in the same way, so the crop follows the picture's
    // orientation.
    xpics::ExpectSize(out + "/img0001.jpg", 560, 400);
    xpics::ExpectSize(out + "/img0002.jpg", 400, 560);
}

TEST_F(ExportTest, KeptNamesAreRefusedWhenTakenOrOwn)
{
    JPEGs(2);
    xpics::WriteJPEG(out + "/p1.jpg", 8, 8, 50);
    Options o;
    o.bits = 0;
    // One of two: p1.jpg is taken and refused, p2.jpg is free and written. A refusal does not end
    // the run.
    EXPECT_EQ(1, Run(o, out));
    EXPECT_TRUE(msgs.Has(DMCresource, "Destination file '" + out + "/p1.jpg' exists"));
    xpics::ExpectSize(out + "/p1.jpg", 8, 8);

    msgs.Clear();
    const std::string before = xpics::ReadAll(src + "/p1.jpg");
    // Overwriting does not extend to the records' own files: exported into src under their kept
    // names, both records are refused.
    o.bits = IEB_OVERWRITE;
    EXPECT_EQ(0, Run(o, src)) << "into the records' own folder";
    EXPECT_TRUE(msgs.Contains(DMCresource, "Destination file '" + src + "/p1.jpg' exists"));
    EXPECT_TRUE(before == xpics::ReadAll(src + "/p1.jpg"));
}

TEST_F(ExportTest, RenamedOverwriteNeverReplacesARecordsFile)
{
    // The record's own file is named like a numbered export.
    ASSERT_TRUE(xpics::WriteJPEG(src + "/img0001.jpg", 400, 300, 85));
    ShowFiles({"img0001.jpg"});
    const std::string before = xpics::ReadAll(src + "/img0001.jpg");
    Options o;
    o.bits = IEB_RENAME | IEB_OVERWRITE;
    // Answers the confirmation of the lone record.
    gui->windows.answers.push_back(QB_ANSWER_OK);
    // Overwriting restarts at number 1, which is the record's own file here. The record is refused
    // and does not move on to number 2.
    EXPECT_EQ(0, Run(o, src));
    EXPECT_TRUE(before == xpics::ReadAll(src + "/img0001.jpg"));
}

TEST_F(ExportTest, HostileFileNamesStayInTheFolder)
{
    JPEGs(3);
    // Three kinds of bad value: a path that climbs out of the folder, a bare parent folder and a
    // name with a line break. The first, joined to out, would land at escape.jpg beside it, which
    // is the path checked below.
    ctx()->Display()[0].SetField(PDBFfile, "../escape.jpg");
    ctx()->Display()[1].SetField(PDBFfile, "..");
    ctx()->Display()[2].SetField(PDBFfile, "bad\nname.jpg");
    Options o;
    o.bits = 0;
    Run(o, out);
    EXPECT_FALSE(xpics::Exists(dir.File("escape.jpg")));
    EXPECT_TRUE(msgs.Has(DMCinput, "Bad file name '..' (not exported)"));
    EXPECT_TRUE(msgs.Has(DMCinput, "Bad file name 'bad\nname.jpg' (not exported)"));
}

TEST_F(ExportTest, StoppingTheProgressEndsBeforeTheNextRecord)
{
    JPEGs(3);
    // With three records the first is done at 100 / 3 = 33 percent, so the stop falls between the
    // first and the second.
    gui->windows.stopAt = 33;
    EXPECT_EQ(1, Run(Options(), out));
    EXPECT_TRUE(xpics::Exists(out + "/img0001.jpg"));
    EXPECT_FALSE(xpics::Exists(out + "/img0002.jpg"));
}

// A picture that cannot be read mid-run: the progress box closes and an
// error box says how many were left out and why; a stop says nothing.
TEST_F(ExportTest, AFailedPictureClosesTheBoxAndIsSaid)
{
    for (const failedrun::Case& c : failedrun::kCases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.File(std::string("out_") + std::to_string(c.stopAt + 1));
        mkdir(folder.c_str(), 0777);
        // Writes the pictures afresh for each case, which also mends the p2.jpg broken by the case
        // before.
        JPEGs(3);
        // Broken only after the records were made from whole files, so the fault shows up during
        // the export and not while the records are read.
        failedrun::Break(src + "/p2.jpg");
        failedrun::Begin(&gui->windows, c);
        EXPECT_EQ(c.written, Run(Options(), folder));
        failedrun::ExpectClosedAndSaid(gui->windows, c, "Export", "Not exported: 1 of 3 images.");
    }
}

// A folder whose disk refuses the files: the error box says the system's
// reason, not only which file.
TEST_F(ExportTest, AFailedWriteSaysTheSystemsReason)
{
    JPEGs(3);
    int written = -1;
    {
        // The pictures are written before the limit applies, as they are larger than 64 bytes
        // themselves. The block ends the limit's lifetime ahead of the checks.
        bvtest::FileSizeLimit full(64);
        ASSERT_TRUE(full.Set());
        written = Run(Options(), out);
    }
    EXPECT_EQ(written, 0);
    // Three failures still give a single box: it counts them together and gives the reason of the
    // first file.
    ASSERT_EQ(gui->windows.boxes.size(), 1u);
    EXPECT_EQ(gui->windows.boxes[0].message,
              "Not exported: 3 of 3 images.\nError writing image '" + out +
                  "/img0001.jpg' (File too large)");
}

TEST_F(ExportTest, HDRDataGivesJPEGHDROnlyWhenAsked)
{
    ASSERT_TRUE(xpics::WriteRadiance(src + "/sky.hdr", 64, 48));
    ASSERT_TRUE(xpics::WriteJPEG(src + "/flat.jpg", 64, 48, 85));
    ShowFiles({"sky.hdr", "flat.jpg"});
    Options o;
    // HDR output is asked for both records, but it takes effect only for the one with HDR data;
    // the 8-bit JPEG beside it stays a plain one.
    o.bits = IEB_RENAME | IEB_SAVEHDR | IEB_TONEMAP;
    o.sizeIdx = 8;
    EXPECT_EQ(2, Run(o, out));
    int w, h, dtype;
    ASSERT_TRUE(xpics::PictureSize(out + "/img0001.jpg", &w, &h, &dtype));
    EXPECT_EQ(IDTfloat, dtype) << "read back as HDR";
    EXPECT_EQ(64, w);
    ASSERT_TRUE(xpics::PictureSize(out + "/img0002.jpg", &w, &h, &dtype));
    EXPECT_NE(IDTfloat, dtype);

    // Overwriting starts at number 1 again, so img0001.jpg below is the same record written a
    // second time, now without the HDR option.
    o.bits = IEB_RENAME | IEB_OVERWRITE;
    EXPECT_EQ(2, Run(o, out));
    ASSERT_TRUE(xpics::PictureSize(out + "/img0001.jpg", &w, &h, &dtype));
    EXPECT_NE(IDTfloat, dtype) << "without HDR data: tone-mapped";
}

TEST_F(ExportTest, TheProgramsPortRunsTheExport)
{
    JPEGs(1);
    // The port is a global shared with other tests, so the one in place is kept and put back after
    // the installed one is removed.
    ExchangeOps* saved = gExchange;
    InstallExchange();
    gui->windows.answers.push_back(QB_ANSWER_CANCEL);
    // Cancelling the confirmation is enough to show that the call reaches the real command;
    // through the port it reads as false.
    EXPECT_FALSE(gExchange->exportImages());
    ASSERT_FALSE(gui->windows.calls.empty());
    EXPECT_NE(std::string::npos, gui->windows.calls[0].find("Export 1 image?"));
    RemoveExchange();
    gExchange = saved;
}

TEST_F(ExportTest, OpenEXRGivesJPEGHDRAndA48BitTIFFFallsBack)
{
    ASSERT_TRUE(xpics::WriteWide(IWInterfaceEXR, src + "/wide.exr", 40, 30, false));
    ASSERT_TRUE(xpics::WriteWide(IWInterfaceTIFF, src + "/deep.tif", 40, 30, true));
    ShowFiles({"wide.exr", "deep.tif"});
    const std::string deepFormat = PDBgetField(ctx()->Display()[1], PDBFformat).GetString(0);
    // The record must really be known as a 48-bit TIFF. Otherwise the plain JPEG expected at the
    // end could come from some other kind of picture.
    ASSERT_EQ(0u, deepFormat.find("TIFF 48-bit")) << deepFormat;
    Options o;
    o.bits = IEB_RENAME | IEB_SAVEHDR;
    o.sizeIdx = 8;
    EXPECT_EQ(2, Run(o, out));
    int w, h, dtype;
    ASSERT_TRUE(xpics::PictureSize(out + "/img0001.jpg", &w, &h, &dtype));
    EXPECT_EQ(IDTfloat, dtype) << "OpenEXR: JPEG-HDR";
    ASSERT_TRUE(xpics::PictureSize(out + "/img0002.jpg", &w, &h, &dtype));
    EXPECT_NE(IDTfloat, dtype) << "48-bit TIFF: plain JPEG";
    EXPECT_EQ(40, w);
}

TEST_F(ExportTest, OptionsAreRememberedAndTheFirstRunForcesTheExposureBoxes)
{
    JPEGs(2);
    int seenBits = -1, seenQuality = -1;
    bool toneEnabled = false;
    gui->windows.texts = {out};
    wxTEST_DIALOG(exportImages(), ExpectSetDialog<ImageExportOptions>(
                      [&](ImageExportOptions* d) {
                          seenBits = d->get_iexp_options();
                          seenQuality = d->quality();
                          toneEnabled = d->FindWindow(ID_IEXP_TONEMAP)->IsEnabled();
                          // Leaves out the tone mapping bit on purpose: the exact comparison after
                          // the second run would fail if the boxes were forced again.
                          d->set_iexp_options(0, 0, IEB_RENAME | IEB_HUMAN);
                          d->setQuality(70);
                          d->setCropIdx(2);
                      },
                      wxID_OK));
    // On the first run the two exposure boxes follow PEMDefault: its bit 1 decides tone mapping
    // and its bit 4 the human option. The & binds tighter than the ?:, so the bit is tested first.
    EXPECT_EQ(PEMDefault & 1 ? IEB_TONEMAP : 0, seenBits & IEB_TONEMAP);
    EXPECT_EQ(PEMDefault & 4 ? IEB_HUMAN : 0, seenBits & IEB_HUMAN);
    EXPECT_EQ(90, seenQuality);
    EXPECT_TRUE(toneEnabled);
    gui->windows.texts = {out};
    // The second dialog is only read and then cancelled; the values seen are those accepted with
    // OK in the first.
    wxTEST_DIALOG(exportImages(), ExpectSetDialog<ImageExportOptions>(
                      [&](ImageExportOptions* d) {
                          seenBits = d->get_iexp_options();
                          seenQuality = d->quality();
                          EXPECT_EQ(2, d->cropIdx());
                      },
                      wxID_CANCEL));
    EXPECT_EQ(IEB_RENAME | IEB_HUMAN, seenBits);
    EXPECT_EQ(70, seenQuality);
}

TEST_F(ExportTest, IndependentToolsReadEveryExport)
{
    ASSERT_TRUE(bvtest::RequireTool("identify", "imagemagick"));
    ASSERT_TRUE(bvtest::RequireTool("djpeg", "libjpeg-turbo-progs"));
    ASSERT_TRUE(xpics::WriteRadiance(src + "/sky.hdr", 64, 48));
    ASSERT_TRUE(xpics::WriteJPEG(src + "/p1.jpg", 400, 300, 85));
    ShowFiles({"p1.jpg", "sky.hdr"});
    Options o;
    o.bits = IEB_RENAME | IEB_SAVEHDR;
    o.quality = 70;
    o.sizeIdx = 0;
    EXPECT_EQ(2, Run(o, out));
    std::string text;
    // The size follows from 400 by 300 at 256. The last figure is the quality that identify
    // derives from the file itself, so it checks that the chosen 70 reached the encoder.
    ASSERT_EQ(0, bvtest::RunTool({"identify", "-format", "%w %h %Q", out + "/img0001.jpg"}, &text));
    EXPECT_EQ("256 192 70", text);
    for (const char* name : {"img0001.jpg", "img0002.jpg"})
        EXPECT_EQ(0, bvtest::RunTool({"djpeg", "-outfile", "/dev/null", out + "/" + name}))
            << name << " (JPEG-HDR decodes as plain JPEG too)";

    // Kept name, original size and no turn: p1.jpg is now copied, and cmp returns 0 only for
    // identical files.
    o.bits = 0;
    o.sizeIdx = 8;
    o.quality = 90;
    EXPECT_EQ(2, Run(o, out));
    EXPECT_EQ(0, bvtest::RunTool({"cmp", src + "/p1.jpg", out + "/p1.jpg"})) << "copied";
}

// ImageMagick stores a CMYK JPEG as YCCK, which no reader takes: it is left
// out with a message naming it, and the pictures beside it are exported.
TEST_F(ExportTest, ACMYKJPEGIsSkippedAndTheOthersExported)
{
    ASSERT_TRUE(bvtest::RequireTool("convert", "imagemagick"));
    ASSERT_TRUE(xpics::WriteJPEG(src + "/p1.jpg", 64, 48, 85));
    ASSERT_EQ(0, bvtest::RunTool({"convert", "-size", "64x48", "gradient:red-blue", "-colorspace",
                                  "CMYK", "-quality", "85", src + "/ink.jpg"}));
    ShowFiles({"ink.jpg", "p1.jpg"});
    // Hides the fixture's capture of the same name, so the check below looks at messages from here
    // on.
    bvtest::MessageCapture msgs;
    Options o;
    o.bits = IEB_RENAME;
    o.sizeIdx = 8;
    EXPECT_EQ(1, Run(o, out));
    EXPECT_TRUE(msgs.Has(DMCdata, "Cannot parse image file")) << msgs.Dump();
    // The skipped record still uses up its number: ink.jpg was number 1, so p1.jpg comes out as
    // number 2.
    EXPECT_FALSE(xpics::Exists(out + "/img0001.jpg")) << "the CMYK picture";
    EXPECT_TRUE(xpics::Exists(out + "/img0002.jpg"));
}

// A JPEG stored as plain CMYK (not YCCK) is read as any other: exported
// at a new size as an RGB picture, as the viewer shows it.
TEST_F(ExportTest, APlainCMYKJPEGIsExportedInRGB)
{
    ASSERT_TRUE(bvtest::RequireTool("identify", "imagemagick"));
    std::vector<unsigned char> ink(640 * 480 * 4);
    // Four bytes make a pixel. The second is fixed at 200; the other three hold 40 plus the
    // pixel's index modulo 64, so they run from 40 to 103. The width of 640 is a multiple of 64,
    // which makes the rows alike.
    for (size_t i = 0; i < ink.size(); i++)
        ink[i] = (unsigned char)(i % 4 == 1 ? 200 : 40 + (i / 4) % 64);
    ASSERT_TRUE(bvtest::WriteFile(src + "/ink.jpg",
                                  jt::make_jpeg(ink, 640, 480, 4, 90, JCS_CMYK)));
    ShowFiles({"ink.jpg"});
    bvtest::MessageCapture msgs;
    Options o;
    o.bits = IEB_RENAME;
    o.sizeIdx = 0; // 256, smaller than the picture: written anew
    EXPECT_EQ(1, Run(o, out)) << msgs.Dump();
    std::string text;
    ASSERT_EQ(0, bvtest::RunTool({"identify", "-format", "%w %h %[colorspace]",
                                  out + "/img0001.jpg"},
                                 &text));
    EXPECT_EQ(text, "256 192 sRGB");
}

// What a folder export leaves, pinned: every file's name and bytes, and
// each notice with the progress step showing when it came. Pictures at
// several sizes and one turned, so copies, reductions and a rotation mix;
// a record whose file is not a picture; a stop part way.
std::vector<std::string>* gTrace = nullptr;
// The hook is a plain function without an argument for its own data, so what it needs is held in
// globals: the list to fill, the asker whose progress it reads and the hook it displaced.
bvtest::RecordingAsker* gTraceAsker = nullptr;
DMessageCallHook gTraceNext = nullptr;

// Notes each message outside the trace class as "percent text | class message", then passes it on
// to the displaced hook and returns that hook's answer, so other listeners still get it.
int TraceHook(int cls, const char* msg, const char* file, int line)
{
    if (gTrace && cls != DMCtrace)
        gTrace->push_back(std::to_string(gTraceAsker->progressPercent) + " " +
                          std::string(gTraceAsker->progressText.utf8_str()) + " | " +
                          std::to_string(cls) + " " + msg);
    return gTraceNext ? gTraceNext(cls, msg, file, line) : 0;
}

// The names come from a sorted set, so the digest does not depend on the order in which the folder
// is read. Each hash continues from the one before; an empty folder gives the basis itself.
uint64_t FolderDigest(const std::string& dir)
{
    const std::set<std::string> names = xpics::Listing(dir);
    uint64_t h = FNV1A_BASIS;
    for (const std::string& name : names) {
        const std::string bytes = xpics::ReadAll(dir + "/" + name);
        // The length includes the terminating zero, which parts the name from the bytes that
        // follow: "ab" with "c" does not hash like "a" with "bc".
        h = fnv1a(name.data(), name.size() + 1, h);
        h = fnv1a(bytes.data(), bytes.size(), h);
    }
    return h;
}

// One export and what it must leave: a stopAt of -1 means no stop, files is the digest of the
// folder and trace the hash of the folded message lines.
struct PinCase {
    const char* name;
    Options options;
    int stopAt;
    int written;
    uint64_t files;
    uint64_t trace;
};

TEST_F(ExportTest, FolderExportBytesAndMessageOrderArePinned)
{
    // The pinned bytes follow from the random sequence; earlier tests of
    // the program draw from it too, so it starts as a fresh thread's would.
    jr_seed(jr_state(), 1);
    // Seven records are shown and one is no picture, so a full run writes 6. In the stopped case
    // three records are 42 percent and four are 57: the stop at 50 comes after the fourth, which
    // is the bad one, and 3 are written.
    const PinCase cases[] = {
        {"numbered at 256", {IEB_RENAME, 0, 0, 90}, -1, 6, 0xf98b6591f6ce2d15, 0x8f2a35d7e9678aeb},
        {"kept names, 5x7 crop", {0, 2, 3, 70}, -1, 6, 0x821eb16402ec9610, 0xc124e6fe31b692a},
        {"numbered, stopped", {IEB_RENAME, 1, 0, 90}, 50, 3, 0x84720f78c61bf506, 0xfdb8b7569f2548cd},
    };
    const struct {
        const char* name;
        int w, h, quality;
    } pictures[] = {{"a.jpg", 640, 480, 85}, {"b.jpg", 480, 640, 85}, {"c.jpg", 200, 150, 85},
                    {"d.jpg", 1000, 700, 95}, {"e.jpg", 900, 600, 80}, {"g.jpg", 333, 517, 90}};
    std::vector<std::string> names;
    for (const auto& p : pictures) {
        ASSERT_TRUE(xpics::WriteJPEG(src + "/" + p.name, p.w, p.h, p.quality));
        names.push_back(p.name);
    }
    {
        // The inner block closes the stream, so the bytes are on disk before a record is made of
        // the file.
        std::ofstream bad(src + "/f.jpg", std::ios::binary);
        bad << "not a picture";
    }
    // Puts the bad file fourth, after a, b and c, so there are good pictures on both sides of it.
    names.insert(names.begin() + 3, "f.jpg");
    // Every picture reduced on the one thread, then on helpers, each pass
    // from the same random sequence.
    const JrState start = jr_state();
    // Both passes are held to the same pinned values: reducing on helpers must change neither a
    // byte nor the order of the messages.
    for (int helpers : {0, 3})
    for (const PinCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", helpers " + std::to_string(helpers));
        setExportHelpers(helpers);
        // True for the first case of a pass only. The sequence then runs on through the three
        // cases, so a case added, removed or moved changes the values pinned after it.
        if (&c == cases)
            jr_state() = start;
        const std::string folder =
            dir.File("pin" + std::to_string(helpers) + "_" + std::to_string(&c - cases));
        mkdir(folder.c_str(), 0777);
        // Makes the records anew for each case; the turn is then set again on index 4, which is
        // d.jpg now that f.jpg stands before it.
        ShowFiles(names);
        ctx()->Display()[4].SetField(PDBForient, 90);
        gui->windows.stopAt = c.stopAt;
        gui->windows.progressShown = false;
        std::vector<std::string> trace;
        // The list and the asker are set before the hook goes in, and the hook is taken out before
        // the list is dropped, because the list is a local of this loop.
        gTrace = &trace;
        gTraceAsker = &gui->windows;
        gTraceNext = dmessage_call;
        dmessage_call = TraceHook;
        const int n = Run(c.options, folder);
        dmessage_call = gTraceNext;
        gTrace = nullptr;
        std::string text;
        // The paths hold a temporary folder that differs from run to run. Replaced by OUT and SRC
        // they leave a text that hashes the same each time.
        for (const std::string& line : trace)
            text += xpics::Folded(xpics::Folded(line, folder, "OUT"), src, "SRC") + "\n";
        EXPECT_EQ(c.written, n);
        // On failure the new digest is printed in hex, the form the table uses; the trace check
        // below also prints its whole text.
        EXPECT_EQ(c.files, FolderDigest(folder)) << "0x" << std::hex << FolderDigest(folder);
        EXPECT_EQ(c.trace, fnv1a(text.data(), text.size()))
            << "0x" << std::hex << fnv1a(text.data(), text.size()) << "\n" << text;
    }
    setExportHelpers(-1);
}

} // namespace
