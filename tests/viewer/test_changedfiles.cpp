// Pictures whose files another program deletes or replaces while the
// viewer holds them: shown again, a gone file is told on the viewer's
// line as a file that cannot be read, and a replaced one is read again.
#include "viewer_fixture.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/textctrl.h>

using namespace bvtest;

namespace {

class ChangedFiles : public ViewerTest {
public:
    // A plain picture of one colour.
    std::string Plain(const IWInterface& writer, const std::string& name, int w, int h,
                      const wxColour& colour)
    {
        _ImgStruct im = dispt::MakeImage<uint8_t>(w, h, &ICS_sRGB, [colour](int, int, int c) {
            return c == 0 ? colour.Red() : c == 1 ? colour.Green() : colour.Blue();
        });
        const std::string p = dir.File(name);
        EXPECT_TRUE(dispt::WritePicture(writer, p, im, 95));
        PfreeImage(&im);
        return p;
    }
    std::string Jpeg(const std::string& name, const wxColour& colour, int w = 64, int h = 48)
    {
        return Plain(IWInterfaceJPEG, name, w, h, colour);
    }
    // Opens the files' records together, the first shown, and paints it.
    void OpenAll(const std::vector<std::string>& paths)
    {
        Show(paths);
        for (size_t i = 0; i < paths.size(); ++i)
            ctx()->Select((int)i, true);
        port.OpenImager(0);
        viewer()->SetSize(700, 500);
        Yield();
        Paint();
    }
    void Menu(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        viewer()->ProcessWindowEvent(event);
        Paint();
    }
    // Next, then Previous: the first picture shown again. A paint waits
    // when Previous comes, as after a key press on a desktop: the viewer
    // yields to it before it loads the picture.
    void NextAndBack()
    {
        Menu(VID_NEXT_IMAGE);
        viewer()->panel()->Refresh(false);
        Menu(VID_PREVIOUS_IMAGE);
    }
    // The colour at the middle of the panel as it shows on the screen.
    wxColour Centre()
    {
        ImagePanel* panel = viewer()->panel();
        const wxSize c = panel->GetClientSize();
        wxBitmap shot(c.x, c.y);
        {
            wxMemoryDC mem(shot);
            wxClientDC screen(panel);
            mem.Blit(0, 0, c.x, c.y, &screen, 0, 0);
        }
        const wxImage im = shot.ConvertToImage();
        const int x = im.GetWidth() / 2, y = im.GetHeight() / 2;
        return wxColour(im.GetRed(x, y), im.GetGreen(x, y), im.GetBlue(x, y));
    }
    static bool Near(const wxColour& a, const wxColour& b)
    {
        return std::abs(a.Red() - b.Red()) < 12 && std::abs(a.Green() - b.Green()) < 12 &&
               std::abs(a.Blue() - b.Blue()) < 12;
    }
    // Moves the file's modification time by seconds.
    static void ShiftTime(const std::string& path, int seconds)
    {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        times[1].tv_sec += seconds;
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    static std::string Bytes(const std::string& path)
    {
        std::string out;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
        return out;
    }
    // Copies from over to as `cp` does: the same file, written again.
    static void CopyOver(const std::string& from, const std::string& to)
    {
        dispt::WriteText(to, Bytes(from));
    }
};

const wxColour kRed(200, 40, 40), kGreen(40, 200, 40), kBlue(40, 40, 200), kGrey(128, 128, 128),
    kYellow(220, 210, 30);

} // namespace

// Four pictures open; the first deleted from a shell; Next and Previous
// tell that its file is gone, each time it is shown, and show nothing of
// it; another JPEG copied to its name is what Next and Previous then show.
TEST_F(ChangedFiles, ADeletedPictureSaysSoAndItsNamesNewPictureShows)
{
    const std::string first = Jpeg("church.jpg", kRed);
    OpenAll({first, Jpeg("tower.jpg", kGreen), Jpeg("bridge.jpg", kBlue),
             Jpeg("market.jpg", kGrey)});
    ASSERT_EQ(viewer()->ImageCount(), 4);
    ASSERT_TRUE(Near(Centre(), kRed)) << Centre().GetAsString();
    const std::string date = Status();

    ASSERT_EQ(std::remove(first.c_str()), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "shown again" : "first time shown after the delete");
        NextAndBack();
        EXPECT_EQ(CurrentIndex(), 0);
        EXPECT_EQ(Status().rfind("church.jpg: ", 0), 0u) << Status();
        EXPECT_GT(Status().size(), std::string("church.jpg: ").size()) << "and why";
        EXPECT_EQ(Status().find(dir.path()), std::string::npos) << Status();
        EXPECT_FALSE(Near(Centre(), kRed)) << "the deleted picture is not shown";
        EXPECT_FALSE(Control(VID_FRAME_STEPPER)->IsEnabled()) << "no frames to step";
        EXPECT_FALSE(Enabled(VID_CROP));
    }
    // The pictures that are still there show as before.
    Menu(VID_NEXT_IMAGE);
    EXPECT_TRUE(Near(Centre(), kGreen)) << Centre().GetAsString();
    EXPECT_EQ(Status().find("church.jpg"), std::string::npos) << Status();
    Menu(VID_PREVIOUS_IMAGE);

    // Another picture, of another size, takes the name.
    CopyOver(Jpeg("harbour.jpg", kYellow, 80, 60), first);
    NextAndBack();
    EXPECT_TRUE(Near(Centre(), kYellow)) << Centre().GetAsString();
    EXPECT_EQ(viewer()->GetCurrentIR()->GetOWidth(), 80);
    EXPECT_EQ(Status().find("church.jpg"), std::string::npos) << Status();
}

// A picture replaced while another one is shown is read again when it is
// shown again, whether its length changed or only its modification time,
// or another file was moved to its name.
TEST_F(ChangedFiles, AReplacedPictureIsReadAgainWhenShownAgain)
{
    struct Row {
        const char* why;
        void (*replace)(ChangedFiles* t, const std::string& path);
    } rows[] = {
        {"another length",
         [](ChangedFiles* t, const std::string& path) {
             CopyOver(t->Plain(IWInterfaceTIFF, "other.tif", 96, 72, kYellow), path);
         }},
        {"the same length, a later time",
         [](ChangedFiles* t, const std::string& path) {
             const std::string other = t->Plain(IWInterfaceTIFF, "other.tif", 64, 48, kYellow);
             const std::string before = Bytes(path), after = Bytes(other);
             ASSERT_EQ(before.size(), after.size());
             ASSERT_NE(before, after);
             CopyOver(other, path);
             ShiftTime(path, 5);
         }},
        {"the same length and time, another file moved to the name",
         [](ChangedFiles* t, const std::string& path) {
             const std::string other = t->Plain(IWInterfaceTIFF, "other.tif", 64, 48, kYellow);
             struct stat was;
             ASSERT_EQ(stat(path.c_str(), &was), 0);
             struct timespec times[2] = {was.st_atim, was.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
             ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const std::string path = Plain(IWInterfaceTIFF, "street.tif", 64, 48, kRed);
        OpenAll({path, Jpeg("tower.jpg", kGreen)});
        ASSERT_TRUE(Near(Centre(), kRed)) << Centre().GetAsString();
        Menu(VID_NEXT_IMAGE);
        row.replace(this, path);
        Menu(VID_PREVIOUS_IMAGE);
        EXPECT_TRUE(Near(Centre(), kYellow)) << Centre().GetAsString();
        EXPECT_EQ(Status().find("street.tif"), std::string::npos) << Status();
        port.CloseViewer();
        Yield();
        ASSERT_TRUE(viewer()->CloseImages(false));
    }
}

// A picture replaced by an empty file from a shell, then opened: the
// viewer says it cannot be read, and its title line shows the record's
// own title, which nothing can be typed over without a picture.
TEST_F(ChangedFiles, AnEmptiedPictureKeepsItsTitleInView)
{
    const std::string path = Jpeg("painter.jpg", kRed);
    Show({path});
    DBRecord& rec = Shown(0);
    ASSERT_TRUE(rec.SetField(DBFieldID::XlateID(rec.GetFieldInfo(), &PDBFInfo, PDBFtitle), "Painter"));
    dispt::WriteText(path, "");
    ShiftTime(path, 5);
    ctx()->Select(0, true);
    port.OpenImager(0);
    viewer()->SetSize(700, 500);
    Yield();
    Paint();
    EXPECT_EQ(Status().rfind("painter.jpg: ", 0), 0u) << Status();
    wxTextCtrl* line = dynamic_cast<wxTextCtrl*>(Control(VID_TITLE_TEXT));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetValue(), "Painter");
    EXPECT_FALSE(line->IsEditable());
}
