// Records whose pictures cannot be shown are not added to the viewer's
// ring: AddImage answers false and the ring stays as it was.
#include "viewer_fixture.h"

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
