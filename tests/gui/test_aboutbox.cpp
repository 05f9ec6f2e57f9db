// The about box as Help > About shows it: its texts and picture, OK
// closing and destroying it, the link opening the browser only for web
// addresses, and a screenshot for a person to look at.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/testing.h>

#include "aboutbox.h"
#include "bv_events.h"
#include "support/wxtestapp.h"

namespace {

// RecordOpen is a plain function with no fixture object to write into, so the addresses it
// receives are kept here. SetUp empties the list because it outlives each test.
std::vector<wxString> opened;
// OnInvoked is handed only the box, so a test leaves the parent it expects here before opening
// one.
wxWindow* expectedParent = nullptr;
// Stands in for OpenWebSiteInBrowser: it notes the address and reports success without starting a
// browser.
bool RecordOpen(const wxString& address)
{
    opened.push_back(address);
    return true;
}

class AboutBoxTest : public bvtest::WxTest {
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        parent = new wxFrame(nullptr, wxID_ANY, "Brevantoria", wxPoint(0, 0), wxSize(600, 500));
        parent->Show();
        opened.clear();
        gOpenWebSite = RecordOpen;
    }
    void TearDown() override
    {
        // The hook is global and outlives the fixture, so the real function has to be put back for
        // whatever runs next.
        gOpenWebSite = OpenWebSiteInBrowser;
        parent->Destroy();
        // Destroy() on a top-level window only queues the deletion; the events run here let it
        // happen before the base class tears down.
        bvtest::Yield(3);
        WxTest::TearDown();
    }
    // Fills a box with the same three values the Help test passes to showAboutBox, but does not
    // show it. The caller owns it and ends with box->Destroy().
    AboutBrevantoria* Make()
    {
        AboutBrevantoria* box = new AboutBrevantoria(parent, ABOUT_BOX_ID, "About Brevantoria");
        box->SetVersion(kAboutVersion);
        box->SetCopyright(kAboutNotice);
        box->SetWebSite(kAboutSite);
        return box;
    }
    wxFrame* parent = nullptr;
};

// The static texts from the top, as the box shows them.
std::vector<std::string> Texts(wxWindow* box)
{
    // The order is that of the child list, so it follows creation, not screen position. The web
    // link is not a wxStaticText and is left out.
    std::vector<std::string> out;
    for (wxWindow* child : box->GetChildren())
        if (wxStaticText* text = dynamic_cast<wxStaticText*>(child))
            out.push_back(std::string(text->GetLabelText().utf8_str()));
    return out;
}

// wxTopLevelWindows also holds hidden windows and those still waiting for deletion, so zero means
// that the box is really gone, not merely closed.
int CountAboutBoxes()
{
    int n = 0;
    for (wxWindow* w : wxTopLevelWindows)
        n += dynamic_cast<AboutBrevantoria*>(w) != nullptr;
    return n;
}

// Checks the shown box, then presses OK as a person would.
class ExpectAboutBox : public wxExpectModalBase<AboutBrevantoria> {
protected:
    // The value returned becomes the result of ShowModal, with no modal loop run. The checks are
    // EXPECT and not ASSERT because ASSERT can't be used in a function returning int.
    int OnInvoked(AboutBrevantoria* box) const override
    {
        EXPECT_EQ(box->GetTitle(), "About Brevantoria");
        EXPECT_EQ(box->GetId(), ABOUT_BOX_ID);
        EXPECT_EQ(box->GetParent(), expectedParent);
        const std::vector<std::string> texts = Texts(box);
        EXPECT_EQ(texts, (std::vector<std::string>{
                             "Brevantoria", "Brevantoria version 1.9.0U",
                             "Copyright \u00a9 2026 The Brevantoria developers",
                             "Program: The Brevantoria developers",
                             "Documentation: The Brevantoria developers"}));
        EXPECT_EQ(box->webLink()->GetURL(), kAboutSite);
        return wxID_OK;
    }
};

TEST_F(AboutBoxTest, HelpAboutShowsTheTextsAndOkDestroysIt)
{
    // Must be set before the dialog opens, since OnInvoked reads it during the call below.
    expectedParent = parent;
    int answer = 0;
    wxTEST_DIALOG(answer = showAboutBox(parent, kAboutVersion, kAboutNotice, kAboutSite),
                  ExpectAboutBox());
    EXPECT_EQ(answer, wxID_OK);
    EXPECT_EQ(gConfirmResponse, wxID_OK);
    bvtest::Yield(3);
    EXPECT_EQ(CountAboutBoxes(), 0) << "destroyed after closing";
}

TEST_F(AboutBoxTest, ControlsIdsPictureAndPlacement)
{
    AboutBrevantoria* box = Make();
    // With this style, command events from the box's controls stop at the box instead of rising to
    // the parent frame.
    EXPECT_TRUE(box->HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
    EXPECT_FALSE(box->HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(box->HasFlag(wxCLOSE_BOX));
    EXPECT_EQ(box->webLink()->GetId(), ABOUT_WEB_LINK_ID);
    EXPECT_EQ(box->webLink()->GetLabel(), kAboutSite);
    const wxBitmap picture = AboutBrevantoria::GetBitmapResource("Brevantoria_icon_bare.xpm");
    ASSERT_TRUE(picture.IsOk());
    EXPECT_EQ(picture.GetWidth(), ABOUT_PICTURE_WIDTH);
    EXPECT_EQ(picture.GetHeight(), ABOUT_PICTURE_HEIGHT);
    EXPECT_FALSE(AboutBrevantoria::GetBitmapResource("other.xpm").IsOk());
    wxStaticBitmap* shown = nullptr;
    for (wxWindow* child : box->GetChildren())
        if (!shown)
            shown = dynamic_cast<wxStaticBitmap*>(child);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetSize(), wxSize(ABOUT_PICTURE_WIDTH, ABOUT_PICTURE_HEIGHT));
    wxButton* ok = dynamic_cast<wxButton*>(box->FindWindow(wxID_OK));
    ASSERT_NE(ok, nullptr);
    // Positions are read only after the box has been shown and events have run, so that the layout
    // is settled.
    box->Show();
    bvtest::Yield(10);
    const int width = box->GetClientSize().GetWidth();
    // Both values are in the box's client coordinates. In a box 400 wide, OK must start beyond
    // 200, while the version line must start before 200 and end after it.
    EXPECT_GT(ok->GetRect().GetLeft(), width / 2) << "OK on the right";
    EXPECT_LT(box->versionLine()->GetRect().GetLeft(), width / 2);
    EXPECT_GT(box->versionLine()->GetRect().GetRight(), width / 2) << "centred";
    for (wxWindow* child : box->GetChildren())
        EXPECT_GE(child->GetSize().GetWidth(), child->GetBestSize().GetWidth())
            << "no text cut";
    const std::string shot = bvtest::SaveScreenshot(box, "about_box");
    ASSERT_FALSE(shot.empty());
    EXPECT_FALSE(bvtest::IsBlankImage(shot));
    box->Destroy();
}

TEST_F(AboutBoxTest, VersionTextIsNotAFormatAndTheLinkOpensItsAddress)
{
    AboutBrevantoria* box = Make();
    // Used as a printf format, the percent signs would be consumed; used as a raw label, the
    // ampersand would be taken as a mnemonic mark and GetLabelText would drop it.
    box->SetVersion("%s%n&x");
    EXPECT_EQ(box->versionLine()->GetLabelText(), "Brevantoria version %s%n&x");
    box->SetWebSite("https://other.example.net/a b");
    // The event is built by hand and sent to the link's own handler, so no mouse or focus is
    // needed. The address must arrive in opened unchanged, space included.
    wxHyperlinkEvent click(box->webLink(), ABOUT_WEB_LINK_ID, box->webLink()->GetURL());
    box->webLink()->GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://other.example.net/a b");
    box->Destroy();
}

TEST_F(AboutBoxTest, TheBrowserIsStartedOnlyForWebAddresses)
{
    // Calls the real function, not the hook. Besides other schemes, the list has texts a program
    // could read as options, one of them with a web address that is not at its start.
    for (const char* address : {"", "file:///etc/passwd", "-h", "javascript:alert(1)",
                                "--help https://x.example.org", "ftp://x.example.org"})
        EXPECT_FALSE(OpenWebSiteInBrowser(address)) << address;
}

} // namespace
