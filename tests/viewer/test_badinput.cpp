// Records whose pictures cannot be shown are not added to the viewer's
// ring: AddImage answers false and the ring stays as it was.
#include "viewer_fixture.h"

#include "picture/bmp_test_util.h"

#include <cstdio>
#include <fstream>

#include <wx/textctrl.h>

using namespace bvtest;

namespace {

class BadInput : public ViewerTest {
protected:
    std::string Cut(const std::string& path, double keep)
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string cut = path + ".cut" + path.substr(path.rfind('.'));
        std::ofstream out(cut, std::ios::binary);
        out.write(bytes.data(), (std::streamsize)(bytes.size() * keep));
        return cut;
    }
    // The status line's tip.
    wxString statusTip() { return Control(VID_STATUS)->GetToolTipText(); }
    // An OpenEXR picture of w by h written by the project's writer.
    std::string Exr(const std::string& name, int w, int h)
    {
        _ImgColorSpace linear = ICS_RGB709;
        linear.dtype = IDTfloat;
        linear.format = IPFrgb;
        _ImgStruct hdr = dispt::MakeImage<float>(w, h, &linear, [](int x, int y, int c) {
            return 0.01 + x * 0.003 + y * 0.001 + c * 0.1;
        });
        const std::string p = dir.File(name);
        EXPECT_TRUE(dispt::WritePicture(IWInterfaceEXR, p, hdr));
        PfreeImage(&hdr);
        return p;
    }
    std::string Jpeg(const std::string& name, int w, int h)
    {
        _ImgStruct im = dispt::MakeImage<uint8_t>(
            w, h, &ICS_sRGB, [](int x, int y, int c) { return (x * 7 + y * 3 + c * 50) & 255; });
        const std::string p = dir.File(name);
        EXPECT_TRUE(dispt::WritePicture(IWInterfaceJPEG, p, im, 90));
        PfreeImage(&im);
        return p;
    }
};

} // namespace

TEST_F(BadInput, UnshowableRecordsAreNotAdded)
{
    Show({Fake("good")});
    ASSERT_TRUE(port.AddImage(Shown(0)));
    PImageRing* before = viewer()->GetCurrentIR();

    const std::string jpeg = Jpeg("whole.jpg", 200, 150);
    const std::string tiff = Tiff("whole.tif", 200, 150);
    const std::string gone = Fake("gone");
    const DBRecord goneRec = dispt::RecordOf(gone);
    std::remove(gone.c_str());
    dispt::FakeSpec huge;
    huge.w = huge.h = 1 << 30;
    dispt::FakeSpec failing;
    failing.failRead = 1;
    dispt::FakeSpec empty;
    empty.w = 0;
    const std::string garbage = dir.File("noise.jpg");
    dispt::WriteText(garbage, std::string(300, '\x5a'));
    const std::string nothing = dir.File("nothing.tif");
    dispt::WriteText(nothing, "");

    struct Row {
        const char* why;
        DBRecord rec;
    } rows[] = {
        {"file removed after it was catalogued", goneRec},
        {"JPEG cut in half", dispt::RecordOf(Cut(jpeg, 0.5))},
        {"JPEG cut to its header", dispt::RecordOf(Cut(jpeg, 0.05))},
        {"TIFF cut in half", dispt::RecordOf(Cut(tiff, 0.5))},
        {"hostile size", dispt::RecordOf(Fake("huge", huge))},
        {"pixels that cannot be read", dispt::RecordOf(Fake("failing", failing))},
        {"no width", dispt::RecordOf(Fake("empty", empty))},
        {"bytes no reader knows", dispt::RecordOf(garbage)},
        {"an empty file", dispt::RecordOf(nothing)},
        {"an empty record", DBRecord(&PDBFInfo)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_FALSE(port.AddImage(row.rec));
        EXPECT_EQ(viewer()->ImageCount(), 1);
        EXPECT_EQ(viewer()->GetCurrentIR(), before);
        EXPECT_FALSE(viewer()->AddImage(row.rec, true));
    }
    // The whole files open.
    EXPECT_TRUE(port.AddImage(dispt::RecordOf(jpeg)));
    EXPECT_TRUE(port.AddImage(dispt::RecordOf(tiff)));
    EXPECT_EQ(viewer()->ImageCount(), 3);
}

TEST_F(BadInput, RingCallsBeforeTheViewerExistDoNothing)
{
    EXPECT_FALSE(port.Exists());
    EXPECT_EQ(port.GetCurrentIR(), nullptr);
    EXPECT_EQ(port.MatchImage(DBRecord(&PDBFInfo)), nullptr);
    port.Advance(3);
    port.Redraw();
    port.Reconcile();
    port.ReloadAll();
    EXPECT_TRUE(port.CloseImage(true));
    EXPECT_FALSE(port.AddImage(DBRecord(&PDBFInfo), false));
    EXPECT_FALSE(port.Exists());
}

namespace {

std::string LabelOf(wxWindow* w)
{
    wxStaticText* t = dynamic_cast<wxStaticText*>(w);
    return t ? std::string(t->GetLabel().utf8_str()) : std::string("(no label)");
}

std::string TextOf(wxWindow* w)
{
    wxTextCtrl* t = dynamic_cast<wxTextCtrl*>(w);
    return t ? std::string(t->GetValue().utf8_str()) : std::string("(no text)");
}

} // namespace

// The viewer closed after an HDR picture, then a damaged one opened from
// the browser: what the viewer shows is the damaged file's name and why it
// failed, nothing of the picture before it.
TEST_F(BadInput, DamagedPictureShowsItsNameAndWhyAndNothingOfThePictureBefore)
{
    _ImgColorSpace linear = ICS_RGB709;
    linear.dtype = IDTfloat;
    linear.format = IPFrgb;
    _ImgStruct hdr = dispt::MakeImage<float>(
        320, 240, &linear, [](int x, int y, int c) { return 0.01 + x * 0.003 + y * 0.001 + c * 0.1; });
    const std::string exr = dir.File("whole.exr");
    ASSERT_TRUE(dispt::WritePicture(IWInterfaceEXR, exr, hdr));
    PfreeImage(&hdr);
    const std::string before = Fake("before", [] {
        dispt::FakeSpec s;
        s.w = 64;
        s.h = 48;
        s.dtype = IDTfloat;
        return s;
    }());
    struct Row {
        const char* why;
        std::string path;
    } rows[] = {
        {"JPEG cut in half", Cut(Jpeg("photo.jpg", 600, 400), 0.5)},
        {"OpenEXR cut in half", Cut(exr, 0.5)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Show({before, row.path});
        Shown(0).SetField(dispt::FieldIndex(Shown(0), PDBFtitle), "Harbour at dawn");
        ASSERT_TRUE(port.AddImage(Shown(0)));
        Paint();
        ASSERT_EQ(LabelOf(Control(VID_FILE_NAME)), "before.bvfake");
        ASSERT_NE(LabelOf(Control(VID_EXP_VALUE)), "");
        const std::string date = Status();
        ASSERT_NE(date, "");
        port.CloseViewer();
        Yield();
        ASSERT_EQ(viewer()->ImageCount(), 0);

        ctx()->SelectNone();
        ctx()->Select(1, true);
        port.OpenImager(1);
        Paint();
        const std::string name = row.path.substr(row.path.rfind('/') + 1);
        EXPECT_EQ(LabelOf(Control(VID_FILE_NAME)), name);
        EXPECT_EQ(Status().compare(0, name.size() + 2, name + ": "), 0) << Status();
        EXPECT_GT(Status().size(), name.size() + 2) << "and why";
        EXPECT_EQ(LabelOf(Control(VID_EXP_VALUE)), "");
        EXPECT_EQ(TextOf(Control(VID_TITLE_TEXT)), "");
        EXPECT_EQ(std::string(viewer()->GetTitle().utf8_str()), "Image");

        // Opened with a whole picture, the whole one shows as itself and
        // its status line tells which file failed.
        ctx()->Select(0, true);
        port.OpenImager(-1);
        Paint();
        EXPECT_EQ(viewer()->ImageCount(), 1);
        EXPECT_EQ(LabelOf(Control(VID_FILE_NAME)), "before.bvfake");
        EXPECT_EQ(TextOf(Control(VID_TITLE_TEXT)), "Harbour at dawn");
        EXPECT_NE(Status().find(name), std::string::npos) << Status();
        // Told once: the next redraw shows the date again.
        viewer()->Redraw();
        EXPECT_EQ(Status(), date);
        port.CloseViewer();
        Yield();
    }
}

// The reason of a cut JPEG is longer than the status line: it goes on
// into a second line, whole, rather than being cut after a few words.
TEST_F(BadInput, ALongReasonIsShownWholeOnTwoLines)
{
    const std::string cut = Cut(Jpeg("harbour-at-dawn.jpg", 600, 400), 0.5);
    Show({cut});
    port.OpenImager(0);
    Paint();
    const std::string whole = Status();
    ASSERT_NE(whole.find("Premature end of JPEG file"), std::string::npos) << whole;
    wxStaticText* line = static_cast<wxStaticText*>(Control(VID_STATUS));
    const wxString shown = line->GetLabel();
    ASSERT_NE(shown.Find('\n'), wxNOT_FOUND) << shown;
    wxString joined = shown;
    joined.Replace("\n", " ");
    EXPECT_EQ(std::string(joined.utf8_str()), whole);
    const int width = line->GetClientSize().x;
    for (const wxString& part : wxSplit(shown, '\n'))
        EXPECT_LE(line->GetTextExtent(part).x, width) << part;
    EXPECT_GE(line->GetClientSize().y, 2 * line->GetCharHeight()) << "room for both lines";
    bvtest::SaveScreenshot(viewer(), "viewer_long_reason");
    port.CloseViewer();
    Yield();
}

namespace {

std::string NameOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

} // namespace

// Opened from the browser while another picture is shown, a damaged file
// is named with its reader's reason, also the second time it is tried
// (the same message again), and without its folder.
TEST_F(BadInput, DamagedFileOverAShownPictureTellsTheReaderReasonEachTime)
{
    const std::string good = Tiff("good.tif", 200, 150);
    struct Row {
        const char* why;
        std::string path;
        const char* reason;
    } rows[] = {
        {"JPEG cut in half", Cut(Jpeg("Waterfall.jpg", 600, 400), 0.5),
         "Premature end of JPEG file"},
        {"OpenEXR cut in half", Cut(Exr("Atrium.exr", 320, 240), 0.5), "Early end of file"},
    };
    Show({good, rows[0].path, rows[1].path});
    ASSERT_TRUE(port.AddImage(Shown(0)));
    Paint();
    for (int round = 0; round < 2; round++)
        for (int i = 0; i < 2; i++) {
            const Row& row = rows[i];
            SCOPED_TRACE(std::string(row.why) + (round ? ", again" : ""));
            ctx()->SelectNone();
            ctx()->Select(i + 1, true);
            port.OpenImager(i + 1);
            Paint();
            const std::string name = NameOf(row.path);
            EXPECT_EQ(viewer()->ImageCount(), 1);
            EXPECT_EQ(Status().compare(0, name.size() + 2, name + ": "), 0) << Status();
            EXPECT_NE(Status().find(row.reason), std::string::npos) << Status();
            EXPECT_EQ(Status().find(dir.path()), std::string::npos) << Status();
            EXPECT_EQ(std::string(statusTip().utf8_str()), Status());
        }
}

// Two damaged files opened together with a good one: the good one shows,
// and the line counts the failures and names each with its reason.
TEST_F(BadInput, SeveralDamagedFilesOpenedTogetherAreEachNamed)
{
    const std::string jpeg = Cut(Jpeg("Waterfall.jpg", 600, 400), 0.5);
    const std::string exr = Cut(Exr("Atrium.exr", 320, 240), 0.5);
    Show({Tiff("good.tif", 200, 150), jpeg, exr});
    for (int i = 0; i < 3; i++)
        ctx()->Select(i, true);
    port.OpenImager(-1);
    Paint();
    EXPECT_EQ(viewer()->ImageCount(), 1);
    const std::string status = Status();
    EXPECT_EQ(status.rfind("2 files failed: ", 0), 0u) << status;
    for (const std::string& part : {NameOf(jpeg) + ": ", std::string("Premature end of JPEG file"),
                                    NameOf(exr) + ": ", std::string("Early end of file")})
        EXPECT_NE(status.find(part), std::string::npos) << part << " in " << status;
    // The narrow line cuts the text; its tip holds all of it.
    EXPECT_EQ(std::string(statusTip().utf8_str()), status);

    // None shows: the name label holds both names.
    ctx()->SelectNone();
    ctx()->Select(1, true);
    ctx()->Select(2, true);
    port.CloseViewer();
    Yield();
    port.OpenImager(-1);
    Paint();
    EXPECT_EQ(viewer()->ImageCount(), 0);
    EXPECT_EQ(LabelOf(Control(VID_FILE_NAME)), NameOf(jpeg) + ", " + NameOf(exr));
    EXPECT_EQ(Status().rfind("2 files failed: ", 0), 0u) << Status();
}

// A reason that does not hold the file's path still leads with its name.
TEST_F(BadInput, ReasonWithoutAPathLeadsWithTheName)
{
    dispt::FakeSpec huge;
    huge.w = huge.h = 1 << 30;
    huge.dtype = IDTfloat;
    const std::string path = Fake("vast", huge);
    Show({Tiff("good.tif", 200, 150), path});
    ASSERT_TRUE(port.AddImage(Shown(0)));
    EXPECT_FALSE(port.AddImage(Shown(1)));
    Paint();
    EXPECT_EQ(Status().rfind("vast.bvfake: ", 0), 0u) << Status();
    EXPECT_NE(Status().find("Image too big"), std::string::npos) << Status();
}

// A BMP whose densities no device has opens at its own size; a picture
// too big for memory is named in the log when several open together.
TEST_F(BadInput, AbsurdDensityBmpOpensWithSquarePixels)
{
    const std::string bmp = dir.File("baddens1.bmp");
    bmptest::writeFile(bmp, bmptest::absurdDensityBmp());
    dispt::FakeSpec huge;
    huge.w = huge.h = 1 << 30;
    const std::string vast = Fake("vast", huge);
    Show({bmp, vast});
    ctx()->Select(0, true);
    ctx()->Select(1, true);
    port.OpenImager(-1);
    Paint();
    ASSERT_EQ(viewer()->ImageCount(), 1);
    PImageRing* ir = viewer()->GetCurrentIR();
    EXPECT_EQ(ir->GetOWidth(), 127);
    EXPECT_EQ(ir->GetOHeight(), 64);
    EXPECT_EQ(LabelOf(Control(VID_FILE_NAME)), "baddens1.bmp");
    const std::string why = "Image too big for memory: 1073741824 x 1073741824 pixels need "
                            "3298534883328 MB, more than the 1024 MB allowed (raise Memory Usage "
                            "in Edit > Preferences)";
    EXPECT_TRUE(msgs.Has(DMCparameter, vast + ": " + why)) << msgs.Dump();
    EXPECT_EQ(Status(), "vast.bvfake: " + why);
}

// A failed open is told over the picture it left shown, before what else
// the line would say there (a selection's luminance), and never later
// over another picture.
TEST_F(BadInput, AFailureIsNeverToldOverAnotherPicture)
{
    const std::string bmp = dir.File("harbour.bmp");
    bmptest::writeFile(bmp, bmptest::absurdDensityBmp());
    const std::string bad = Cut(Jpeg("Waterfall.jpg", 600, 400), 0.5);
    Show({Tiff("good.tif", 200, 150), bmp, bad});
    ASSERT_TRUE(port.AddImage(Shown(1)));
    PImageRing* harbour = viewer()->GetCurrentIR();
    ASSERT_TRUE(port.AddImage(Shown(0)));
    Paint();
    PImageRing* good = viewer()->GetCurrentIR();
    _ImgRect r = {40, 60, 40, 60};
    good->SetOrigSelection(&r);
    viewer()->Redraw();
    Paint();
    ASSERT_NE(Status().find("(40,40)/(60,60)"), std::string::npos) << Status();

    EXPECT_FALSE(port.AddImage(Shown(2)));
    Paint();
    const std::string name = NameOf(bad);
    EXPECT_EQ(viewer()->GetCurrentIR(), good);
    EXPECT_EQ(Status().rfind(name + ": ", 0), 0u) << Status();
    viewer()->Advance(harbour);
    viewer()->Redraw();
    Paint();
    EXPECT_EQ(LabelOf(Control(VID_FILE_NAME)), "harbour.bmp");
    EXPECT_EQ(Status().find(name), std::string::npos) << Status();
    viewer()->Advance(good);
    viewer()->Redraw();
    Paint();
    EXPECT_EQ(Status().find(name), std::string::npos) << Status();
}

namespace {

// A reader whose open says a warning, then the error, then an info and a
// trace line, and opens nothing (the registry then says it cannot open
// the file, a lesser error).
_ImgReader* NoisyOpen(const char*)
{
    dmessage(DMCwarning, "Odd tag skipped", __FILE__, __LINE__);
    dmessage(DMCsystem, "Input/output error reading the noisy file", __FILE__, __LINE__);
    dmessage(DMCinfo, "Tried the noisy reader", __FILE__, __LINE__);
    dmessage(DMCtrace, "noisy reader closed", __FILE__, __LINE__);
    return nullptr;
}

const IRInterface kNoisy = {"BVNOISY.bvnoisy", NoisyOpen, nullptr, nullptr,
                            nullptr,           nullptr,   nullptr, nullptr};

} // namespace

// The reason is the most severe message of the open, not the last heard.
TEST_F(BadInput, TheReasonIsTheMostSevereMessageOfTheOpen)
{
    static const bool registered = PaddIReaderI(&kNoisy) >= 0;
    ASSERT_TRUE(registered);
    const std::string noisy = dir.File("noisy.bvnoisy");
    ASSERT_TRUE(bvtest::WriteFile(noisy, "not a picture"));
    Show({Tiff("good.tif", 200, 150), noisy});
    // the record as a catalog keeps it from when the file could be read
    dispt::SetInts(&Shown(1), PDBFxsize, {64});
    dispt::SetInts(&Shown(1), PDBFysize, {48});
    ASSERT_TRUE(port.AddImage(Shown(0)));
    Paint();
    EXPECT_FALSE(port.AddImage(Shown(1)));
    Paint();
    EXPECT_EQ(Status(), "noisy.bvnoisy: Input/output error reading the noisy file") << Status();
}

TEST(FailureLine, NamesTheFileOnceWithItsReason)
{
    const struct {
        const char* why;
        const char* folder;
        const char* name;
        const char* line;
    } rows[] = {
        {"", "/p", "a.jpg", "a.jpg: Image loading failure."},
        {"", "", "", "Image loading failure."},
        {"Image too big for memory", "/p", "a.jpg", "a.jpg: Image too big for memory"},
        {"/p/a.jpg: Truncated file: Premature end of JPEG file", "/p", "a.jpg",
         "a.jpg: Truncated file: Premature end of JPEG file"},
        // The located folder differs from the record's: cut all the same.
        {"/q/r/a.jpg: Format error: x", "/p", "a.jpg", "a.jpg: Format error: x"},
        {"/p/a.exr: Read error: reading \"/p/a.exr\". Early end of file", "", "a.exr",
         "a.exr: Read error: reading \"a.exr\". Early end of file"},
        // A folder with a space is cut where the record names it.
        {"/My Pictures/a.jpg: Format error: x", "/My Pictures", "a.jpg", "a.jpg: Format error: x"},
        {"/My Pictures/a.jpg: Format error: x", "", "a.jpg",
         "a.jpg: /My Pictures/a.jpg: Format error: x"},
        // Another file of a similar name is not this one.
        {"/p/a.jpg.bak: gone", "/p", "a.jpg", "a.jpg: /p/a.jpg.bak: gone"},
        {"a.jpgx: x", "", "a.jpg", "a.jpg: a.jpgx: x"},
        {"Cannot open 'a.jpg'", "", "a.jpg", "a.jpg: Cannot open 'a.jpg'"},
        {"why", "", "", "why"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FailureLine(r.why, r.folder, r.name), r.line) << r.why;
}

TEST(OpenFailures, OneIsItsLineSeveralAreCountedAndEachNamed)
{
    OpenFailures f;
    EXPECT_TRUE(f.Empty());
    EXPECT_EQ(f.Text(), "");
    auto record = [](const char* name) {
        DBRecord r(&PDBFInfo);
        r.SetField(dispt::FieldIndex(r, PDBFfile), name);
        r.SetField(dispt::FieldIndex(r, PDBFlocation), "/p");
        return r;
    };
    const DBRecord a = record("a.jpg"), b = record("b.exr");
    f.Add(a, "/p/a.jpg: Truncated file: cut");
    EXPECT_EQ(f.Text(), "a.jpg: Truncated file: cut");
    EXPECT_EQ(f.Names(), "a.jpg");
    f.Add(b, "");
    EXPECT_EQ(f.Text(), "2 files failed: a.jpg: Truncated file: cut; b.exr: Image loading failure.");
    EXPECT_EQ(f.Names(), "a.jpg, b.exr");
    // a full stop is not left before the separator
    f.Add(a, "");
    EXPECT_EQ(f.Text(), "3 files failed: a.jpg: Truncated file: cut; b.exr: Image loading failure; "
                        "a.jpg: Image loading failure.");
    f.Clear();
    EXPECT_TRUE(f.Empty());
}
