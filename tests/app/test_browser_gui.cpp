// The album list as a person uses it: a real list box bound to the panel
// model, a double-click on an album loads its records in album order, and
// the screenshot shows the picked row highlighted.

#include <clocale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/uiaction.h>

#include "dbhlink.h"
#include "test_controller_fixture.h"

namespace {

using bvtest::ControllerTest;

DBRecord AlbumShot(const char* file, const char* album, int position)
{
    DBRecord r(&PDBFInfo);
    r.SetField(PDBFfile, file);
    r.SetField(PDBFlocation, "/photos");
    r.SetField(PDBFnbytes, 2000 + file[0]);
    r.SetField(PDBFhashval, 31 * file[0] + 7);
    r.SetField(PDBFxsize, 640);
    r.SetField(PDBFysize, 480);
    r.SetField(PDBFsubject, "beach");
    r.SetField(PDBFalbum, album);
    r.SetField(PDBFposition, position);
    return r;
}

// Mean brightness of a band of rows of the image.
double BandBrightness(const wxImage& image, const wxRect& band)
{
    double sum = 0;
    long n = 0;
    for (int y = std::max(0, band.GetTop()); y <= band.GetBottom() && y < image.GetHeight(); y++)
        for (int x = std::max(0, band.GetLeft()); x <= band.GetRight() && x < image.GetWidth(); x++) {
            sum += image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y);
            n++;
        }
    return n ? sum / (3.0 * n) : -1;
}

// Row n of the list box in its client area, found by hit tests (GTK
// has no item rectangles); false when the row is not visible.
bool RowRect(wxListBox* box, int n, wxRect* row)
{
    const wxSize size = box->GetClientSize();
    int top = -1, bottom = -1;
    for (int y = 0; y < size.GetHeight(); y++)
        if (box->HitTest(wxPoint(size.GetWidth() / 2, y)) == n) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    if (top < 0)
        return false;
    *row = wxRect(0, top, size.GetWidth(), bottom - top + 1);
    return true;
}

class AlbumListGui : public ControllerTest {
protected:
    void TearDown() override
    {
        gContext.albm_tab().set_control(nullptr);
        gContext.albm_tab().set_source(nullptr);
        if (frame)
            frame->Destroy();
        bvtest::Yield();
        ControllerTest::TearDown();
    }
    // Double-clicks the middle of row n of the list box.
    void DoubleClickRow(wxListBox* box, int n)
    {
        wxRect row;
        ASSERT_TRUE(RowRect(box, n, &row));
        const wxPoint at = box->ClientToScreen(row.GetPosition() + wxPoint(row.GetWidth() / 2,
                                                                         row.GetHeight() / 2));
        wxUIActionSimulator sim;
        sim.MouseMove(at);
        bvtest::Yield(3);
        sim.MouseDblClick();
        for (int k = 0; k < 20 && picks == 0; k++)
            bvtest::Yield(3);
    }

    wxFrame* frame = nullptr;
    int picks = 0;
};

TEST_F(AlbumListGui, DoubleClickedAlbumShowsAlbumOrderAndItsRowHighlighted)
{
    setlocale(LC_ALL, "C.UTF-8");
    ASSERT_TRUE(main->OpenCatalog(Catalog("Gui").c_str()));
    ctx()->Clear(nullptr);
    ctx()->SetSource("/photos");
    const char* files[] = {"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
    const char* albums[] = {"Trip", "Trip", "Trip", "Home"};
    const int positions[] = {2, 0, 1, 0};
    for (int k = 0; k < 4; k++)
        ctx()->Display().NewRecord() = AlbumShot(files[k], albums[k], positions[k]);
    ctx()->Reconcile();
    ctx()->SelectNone();
    ASSERT_EQ(ctx()->AddRecords(), 4);
    ctx()->Recatalog();

    frame = new wxFrame(nullptr, wxID_ANY, "albums", wxPoint(0, 0), wxSize(240, 200));
    wxListBox* box = new wxListBox(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0,
                                   nullptr, wxLB_SORT | wxLB_EXTENDED);
    gContext.albm_tab().set_lb(box);
    ASSERT_TRUE(gContext.albm_tab().set_source(&ctx()->albums));
    box->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
        picks++;
        main->ProcessSetSel(gContext.albm_tab(), true);
    });
    frame->Show();
    bvtest::Yield(10);
    const int trip = box->FindString("Trip", true);
    const int home = box->FindString("Home", true);
    ASSERT_GE(trip, 0);
    ASSERT_GE(home, 0);

    DoubleClickRow(box, trip);
    ASSERT_EQ(picks, 1) << "the double-click never reached the list";
    std::vector<std::string> shown;
    for (int i = 0; i < ctx()->Display().GetSize(); i++)
        shown.push_back(ctx()->Display()[i][PDBFfile].GetString(0));
    EXPECT_EQ(shown, (std::vector<std::string>{"b.jpg", "c.jpg", "a.jpg"}));
    EXPECT_STREQ(ctx()->GetAlbumShown(), "Trip");
    EXPECT_EQ(gui->frame->modes.back(), "Trip");
    EXPECT_TRUE(box->IsSelected(trip));
    EXPECT_FALSE(box->IsSelected(home));

    bvtest::Yield(5);
    const std::string shot = bvtest::SaveScreenshot(frame, "album_list");
    ASSERT_FALSE(shot.empty());
    ASSERT_FALSE(bvtest::IsBlankImage(shot)) << shot;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image(shot, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(image.IsOk());
    wxRect tripRow, homeRow;
    ASSERT_TRUE(RowRect(box, trip, &tripRow));
    ASSERT_TRUE(RowRect(box, home, &homeRow));
    // Client areas of frame and box start together; a band inside each
    // row keeps off the borders.
    const wxPoint offset = box->GetPosition() + box->GetClientAreaOrigin();
    tripRow.Offset(offset);
    homeRow.Offset(offset);
    tripRow.Deflate(2);
    homeRow.Deflate(2);
    // The highlighted row's background differs plainly from a plain row's.
    const double picked = BandBrightness(image, tripRow);
    const double plain = BandBrightness(image, homeRow);
    EXPECT_GT(std::abs(picked - plain), 20.0) << shot << " picked " << picked << " plain " << plain;
}

} // namespace
