// The web album as a person makes it: the save chooser's path, the "Use
// All" question, the options dialog answered in turn, then the page and
// its image folder: inline, linked and copied pictures named from the
// image hash, the linked sizes of each choice, titles by record source,
// hostile records escaped, Cancel leaving the disk as it was, and the
// record text of the copies read back. What an album of a mixed folder
// leaves is pinned byte for byte, with its messages and progress in order.

#include <dirent.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include <wx/testing.h>

#include "bv_events.h"
#include "dmessage.h"
#include "exchange_pictures.h"
#include "exchangeport.h"
#include "fnv1a.h"
#include "imgexport.h"
#include "jrandom.h"
#include "pcontextstate.h"
#include "exchange/failedrun.h"
#include "support/controllerfixture.h"
#include "support/expectdialogs.h"
#include "support/filelimit.h"
#include "support/tools.h"
#include "support/wxtestapp.h"
#include "webalbum.h"
#include "weboptions.h"
#include "webtext.h"

namespace {

using bvtest::ExpectSetDialog;

// The choices that Run puts into the options dialog: an OR of WEB_ flags, the side of the inline
// box in pixels, and the factor from that box to the linked one, so the defaults give linked
// pictures of up to 300 * 3 = 900. The pinned cases fill the three members by position, as in
// {WEB_TITLE, 300, 3}, so their order matters.
struct WebOptions {
    int bits = WEB_TITLE;
    int size = 300;
    int mult = 3;
};

// Works on a folder of source pictures and an output folder inside one temporary directory. A test
// writes pictures, shows them as records, changes record fields if it needs to, runs the export
// and then looks up the results through Name, which computes the expected file names from the same
// records.
class WebAlbumTest : public bvtest::ControllerFixture<bvtest::WxTest> {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        // The reader table outlives a single test, so the readers are loaded only while its first
        // slot is still empty.
        if (!PIReaderI[0])
            PloadStandardReaders();
        // The export state is kept outside the fixture and is reset both before and after each
        // test. OptionsFirstUseAndCaptionBoxWithoutAlbum depends on this, since it expects the
        // dialog's first-use values and not those of an earlier run.
        resetWebExportState();
        src = dir.File("src");
        web = dir.File("web");
        mkdir(src.c_str(), 0777);
        mkdir(web.c_str(), 0777);
        // The other output names follow from this one: the pictures go to albumimg and the records
        // to album_ps.txt, both beside the page.
        page = web + "/album.html";
    }
    void TearDown() override
    {
        resetWebExportState();
        ControllerFixture::TearDown();
    }
    // Replaces the displayed records with fresh ones made from the files in src, so fields changed
    // after an earlier call are gone and must be set again. A null source stands for the path of
    // src; "*EX" and "*DB" are passed by tests that need another kind of record source.
    void ShowFiles(const std::vector<std::string>& names, const char* source = nullptr)
    {
        ctx()->Clear(nullptr);
        ctx()->SetSource(source ? source : src.c_str());
        for (const std::string& name : names)
            ctx()->Display().NewRecord() = xpics::RecordOf(src + "/" + name);
        ctx()->Reconcile();
        // Nothing stays selected, so a test that wants the question about the selection has to
        // select a picture itself afterwards.
        ctx()->SelectNone();
    }
    void Picture(const std::string& name, int w, int h)
    {
        ASSERT_TRUE(xpics::WriteJPEG(src + "/" + name, w, h, 85));
    }
    int Run(const WebOptions& o)
    {
        // The start value -2 is neither a picture count nor the 0 of a cancelled export, so a call
        // that did not complete cannot pass for a result. The dialog is modal: wxTEST_DIALOG runs
        // the export, and the lambda fills in the choices while the dialog is up, just before it
        // is closed with OK.
        int n = -2;
        wxTEST_DIALOG(n = saveWebPage(wxString(page), nullptr),
                      ExpectSetDialog<WebExportOptions>(
                          [&o](WebExportOptions* d) {
                              d->set_web_options(0, 0, o.bits);
                              d->setImgSize(o.size);
                              d->setLimgMult(o.mult);
                          },
                          wxID_OK));
        return n;
    }
    // Gives the path that the export should use for record i, where kind is 'i' for the inline
    // picture, 'l' for the linked one and 'o' for the copy. The hash comes from the record as it
    // is now, so call this after the last field change, and only while the page lies in web.
    std::string Name(int i, char kind, const char* suffix = "jpg")
    {
        const DBRecord& rec = ctx()->Display()[i];
        std::string base, sfx;
        webBaseName(PDBgetField(rec, PDBFfile).GetString(0), &base, &sfx);
        // A copy has a hash of its own because it holds the source's bytes whatever the
        // orientation says; the rendered pictures use one that changes with the rotation.
        const uint32_t h = kind == 'o' ? webCopyHash(rec) : webImageHash(rec);
        return web + "/albumimg/" + webPictureName(base, kind, h, suffix);
    }

    std::string src, web, page;
};

TEST_F(WebAlbumTest, InlineAndLinkedSizesForBothOrientations)
{
    Picture("wide.jpg", 600, 400);
    Picture("tall.jpg", 400, 600);
    Picture("small.jpg", 160, 120);
    ShowFiles({"wide.jpg", "tall.jpg", "small.jpg"});
    WebOptions o;
    o.size = 200;
    o.mult = 2;
    EXPECT_EQ(3, Run(o));
    // The inline box is 200 and the linked box 200 * 2 = 400, and fractions are cut off: 600x400
    // becomes 200x133 (from 133.3) and 400x266 (from 266.7). The portrait is 266x400 when linked,
    // but its inline picture is filled out to a square.
    xpics::ExpectSize(Name(0, 'i'), 200, 133);
    xpics::ExpectSize(Name(0, 'l'), 400, 266);
    xpics::ExpectSize(Name(1, 'i'), 200, 200); // the page colour beside a portrait
    xpics::ExpectSize(Name(1, 'l'), 266, 400);
    xpics::ExpectSize(Name(2, 'l'), 160, 120); // fits the box: 1:1
    const std::string html = xpics::ReadAll(page);
    // Comparing with 0 requires the page to begin with this text, not merely to contain it.
    EXPECT_EQ(0u, html.find("<HTML>\n<HEAD>\n<! Web page created by Brevantoria >\n<TITLE>"));
    EXPECT_NE(std::string::npos, html.find("<A href=\"albumimg/wide_l"));
    EXPECT_NE(std::string::npos, html.find("</HTML>\n"));
    EXPECT_TRUE(msgs.Has(DMCinfo, "Created web page '" + page + "'"));
    EXPECT_EQ("EchoAction(Exported,3)", gui->frame->Last());
}

// A picture that cannot be read mid-run: the page is written, the
// progress box closes and an error box says how many are missing and why;
// a stop says nothing.
TEST_F(WebAlbumTest, AFailedPictureClosesTheBoxAndIsSaid)
{
    for (const failedrun::Case& c : failedrun::kCases) {
        SCOPED_TRACE(c.name);
        // The pictures are written anew for each case because the round before has broken b.jpg.
        // The damage is done before ShowFiles, so the record is made from the broken file too.
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            Picture(name, 160, 120);
        failedrun::Break(src + "/b.jpg");
        ShowFiles({"a.jpg", "b.jpg", "c.jpg"});
        failedrun::Begin(&gui->windows, c);
        EXPECT_EQ(c.written, Run(WebOptions()));
        failedrun::ExpectClosedAndSaid(gui->windows, c, "Web Page",
                                       "Missing from the page: 1 of 3 pictures: b.jpg.");
    }
}

// Every picture left out is named, up to a few, then counted.
TEST_F(WebAlbumTest, EveryMissingPictureIsNamedOrCounted)
{
    // Twelve pictures, of which only p10.jpg stays readable. Of the eleven broken ones the message
    // names the first eight, p11.jpg to p18.jpg, and counts the other three, hence "and 3 more".
    std::vector<std::string> names;
    std::string lead = "Missing from the page: 11 of 12 pictures: ";
    for (int k = 0; k < 12; k++) {
        const std::string name = "p" + std::to_string(10 + k) + ".jpg";
        Picture(name, 160, 120);
        names.push_back(name);
        if (k == 0)
            continue;
        failedrun::Break(src + "/" + name);
        if (k <= 8)
            lead += (k > 1 ? ", " : "") + name;
    }
    lead += " and 3 more.";
    ShowFiles(names);
    failedrun::Begin(&gui->windows, failedrun::kCases[0]);
    EXPECT_EQ(1, Run(WebOptions()));
    ASSERT_EQ(gui->windows.boxes.size(), 1u);
    // The newline after the list is part of the check: it shows that the list ends there and that
    // further text follows on a line of its own.
    EXPECT_TRUE(gui->windows.boxes[0].message.StartsWith(wxString(lead) + "\n"))
        << gui->windows.boxes[0].message;
}

// A disk that takes the files but not their bytes: the message says the
// system's reason.
TEST_F(WebAlbumTest, APictureThatCannotBeWrittenSaysTheSystemsReason)
{
    Picture("a.jpg", 600, 400);
    Picture("b.jpg", 600, 400);
    ShowFiles({"a.jpg", "b.jpg"});
    {
        // With files limited to 64 bytes a picture can be created but not completed, which brings
        // out the system's "File too large". The limit object lives only in this block, so the
        // checks below run after it is gone.
        bvtest::FileSizeLimit full(64);
        ASSERT_TRUE(full.Set());
        Run(WebOptions());
    }
    EXPECT_TRUE(msgs.Has(DMCresource,
                         "Error writing image '" + Name(0, 'i') + "' (File too large)"))
        << msgs.Dump();
}

TEST_F(WebAlbumTest, LinkedSizeChoicesZeroAndFull)
{
    Picture("a.jpg", 600, 400);
    ShowFiles({"a.jpg"});
    WebOptions o;
    o.mult = 1;
    EXPECT_EQ(1, Run(o));
    // The name does not depend on the factor, so the same path is checked twice: absent at factor
    // 1, where the page has no link either, and present at factor 8, where the linked picture has
    // the source's full 600x400.
    EXPECT_FALSE(xpics::Exists(Name(0, 'l')));
    std::string html = xpics::ReadAll(page);
    EXPECT_EQ(std::string::npos, html.find("<A href")) << "no link";
    o.mult = 8;
    EXPECT_EQ(1, Run(o));
    xpics::ExpectSize(Name(0, 'l'), 600, 400);
}

TEST_F(WebAlbumTest, CopyServesAsTheLinkedPictureAndItsRecordsReadBack)
{
    Picture("a.jpg", 600, 400);
    Picture("b.jpg", 600, 400);
    ShowFiles({"a.jpg", "b.jpg"});
    // Only the second record is turned, which separates the two cases: an untouched picture can
    // link straight to its copy, while a turned one still needs a rendered linked picture. The
    // turn comes before Run and the Name calls, so that both see the same hash.
    ctx()->Display()[1].SetField(PDBForient, 90);
    WebOptions o;
    o.bits = WEB_LINKORIG | WEB_SAVEHDR;
    o.mult = 8;
    EXPECT_EQ(2, Run(o));
    const std::string copyA = Name(0, 'o'), copyB = Name(1, 'o');
    EXPECT_TRUE(xpics::ReadAll(src + "/a.jpg") == xpics::ReadAll(copyA)) << "byte for byte";
    EXPECT_FALSE(xpics::Exists(Name(0, 'l'))) << "the copy is the linked picture";
    EXPECT_TRUE(xpics::Exists(Name(1, 'l'))) << "a rotation needs rendering";
    const std::string html = xpics::ReadAll(page);
    // Cutting off the folder and its slash leaves the relative form the page uses, which starts
    // with "albumimg/".
    const std::string rel = copyA.substr(web.size() + 1);
    EXPECT_NE(std::string::npos, html.find("<A href=\"" + rel + "\">\n<IMG"));

    std::ifstream in(web + "/album_ps.txt");
    // The records must describe the copies and not the sources: their location is the album's
    // image folder and their file is the name of the copy, so the list can be loaded again without
    // the original folder.
    DBRecordList back(&PDBFInfo);
    char separator = '\t';
    ASSERT_GT(back.Read(&in, &separator), 0) << xpics::ReadAll(web + "/album_ps.txt");
    ASSERT_EQ(2, back.GetSize());
    EXPECT_EQ(web + "/albumimg", std::string(PDBgetField(back[0], PDBFlocation).GetString(0)));
    EXPECT_EQ(copyA.substr(copyA.rfind('/') + 1),
              std::string(PDBgetField(back[0], PDBFfile).GetString(0)));
    EXPECT_TRUE(msgs.Has(DMCinfo, "Records written to '" + web + "/album_ps.txt'"));
}

TEST_F(WebAlbumTest, RotatingRenamesInlineAndLinkedButNotTheCopy)
{
    Picture("a.jpg", 300, 200);
    ShowFiles({"a.jpg"});
    // No album is written here. The names before and after the turn are enough to show that a
    // rotated picture gets new rendered files while its copy, whose bytes do not change, keeps its
    // name.
    const std::string i0 = Name(0, 'i'), o0 = Name(0, 'o');
    ctx()->Display()[0].SetField(PDBForient, 180);
    EXPECT_NE(i0, Name(0, 'i'));
    EXPECT_EQ(o0, Name(0, 'o'));
}

TEST_F(WebAlbumTest, UseAllQuestionAndCancelLeaveTheDiskAlone)
{
    Picture("a.jpg", 300, 200);
    Picture("b.jpg", 300, 200);
    ShowFiles({"a.jpg", "b.jpg"});
    ctx()->Select(0, true);
    // Answers are queued before the call because the question is asked inside it. One of two
    // pictures is selected, hence "1 image" in the text. Cancel ends the export with 0 before any
    // options dialog appears, so no dialog is expected here.
    gui->windows.answers.push_back(QB_ANSWER_CANCEL);
    EXPECT_EQ(0, saveWebPage(wxString(page), nullptr));
    ASSERT_FALSE(gui->windows.calls.empty());
    EXPECT_NE(std::string::npos, gui->windows.calls[0].find("Create web page with 1 image?"));

    int n = -2;
    wxTEST_DIALOG(n = saveWebPage(wxString(page), nullptr),
                  ExpectSetDialog<WebExportOptions>(nullptr, wxID_CANCEL));
    EXPECT_EQ(0, n);
    EXPECT_TRUE(msgs.Has(DMCtrace, "User cancelled web export"));
    // The output folder must still be empty after both ways of cancelling; each entry found is
    // reported by name as a failure of its own.
    for (const std::string& name : xpics::Listing(web))
        ADD_FAILURE() << name << ": nothing is made before the options are confirmed";

    // No means the whole display, so both pictures are written, while Yes keeps to the single
    // selected one.
    gui->windows.answers.push_back(QB_ANSWER_NO);
    EXPECT_EQ(2, Run(WebOptions())) << "Use All";
    gui->windows.answers.push_back(QB_ANSWER_YES);
    EXPECT_EQ(1, Run(WebOptions()));
}

TEST_F(WebAlbumTest, TheProgramsPortAsksForThePageThenWritesIt)
{
    Picture("a.jpg", 300, 200);
    ShowFiles({"a.jpg"});
    // The port is a global pointer. The previous one is kept and put back after RemoveExchange, so
    // that later tests find the port they started with.
    ExchangeOps* saved = gExchange;
    InstallExchange();
    bool written = false;
    // The scripted answer to the save chooser. The export is called without a path here, so the
    // page can only land at this place if the chooser was asked and its answer used.
    gui->windows.texts = {page};
    wxTEST_DIALOG(written = gExchange->exportWebPage(),
                  ExpectSetDialog<WebExportOptions>(nullptr, wxID_OK));
    EXPECT_TRUE(written);
    EXPECT_EQ(gui->windows.Count("AskSavePath"), 1);
    EXPECT_EQ(gui->windows.paths.back().title, "Save Web Page as");
    EXPECT_TRUE(xpics::Exists(page));
    RemoveExchange();
    gExchange = saved;
}

TEST_F(WebAlbumTest, TitleByRecordSource)
{
    Picture("a.jpg", 300, 200);
    ShowFiles({"a.jpg"}, "*EX");
    EXPECT_EQ(1, Run(WebOptions()));
    std::string html = xpics::ReadAll(page);
    // The title option is on in these runs, so the missing title and heading come from the record
    // source and not from the options.
    EXPECT_EQ(std::string::npos, html.find("<TITLE>"));
    EXPECT_EQ(std::string::npos, html.find("<H1>"));
    ShowFiles({"a.jpg"});
    EXPECT_EQ(1, Run(WebOptions()));
    html = xpics::ReadAll(page);
    // a folder's page is titled by the folder's name, never by where it
    // lies on this machine
    EXPECT_NE(std::string::npos, html.find("<TITLE>src</TITLE>")) << html;
    EXPECT_NE(std::string::npos, html.find("<H1>src</H1>")) << html;
    // The path is searched for in the form the page would give it. fix4web turns a hyphen into
    // "&ndash;", so a search for the plain path could miss a folder whose name has one.
    EXPECT_EQ(std::string::npos, html.find("<TITLE>" + fix4web(src))) << html;
    const std::string slashed = src + "/";
    ShowFiles({"a.jpg"}, slashed.c_str());
    EXPECT_EQ(1, Run(WebOptions()));
    EXPECT_NE(std::string::npos, xpics::ReadAll(page).find("<H1>src</H1>"));

    // The catalog is opened before the records are shown as its own, since its name then serves as
    // the title. Once an album is shown, the album's name takes over.
    ASSERT_TRUE(main->OpenCatalog(Catalog("Summer-trip").c_str()));
    ShowFiles({"a.jpg"}, "*DB");
    EXPECT_EQ(1, Run(WebOptions()));
    html = xpics::ReadAll(page);
    EXPECT_NE(std::string::npos, html.find("<TITLE>Summer&ndash;trip</TITLE>")) << html;
    EXPECT_NE(std::string::npos, html.find("<H1>Summer&ndash;trip</H1>"));
    ctx()->SetAlbumShown("Best & worst");
    EXPECT_EQ(1, Run(WebOptions()));
    EXPECT_NE(std::string::npos, xpics::ReadAll(page).find("<TITLE>Best &amp; worst</TITLE>"));
}

TEST_F(WebAlbumTest, HostileRecordsAreEscapedAndStayInTheFolder)
{
    const std::string hostile = "x\" onerror=\"y.jpg";
    Picture(hostile, 300, 200);
    Picture("escape.jpg", 300, 200);
    // Both levels must exist for the climb to work: from src/a/b, "../../escape.jpg" leads back to
    // src/escape.jpg, which is a real picture.
    mkdir((src + "/a").c_str(), 0777);
    mkdir((src + "/a/b").c_str(), 0777);
    ShowFiles({hostile, "escape.jpg"});
    DBRecord& r = ctx()->Display()[0];
    r.SetField(PDBFtitle, "<script>alert(1)</script>");
    r.SetField(PDBFmake, "<script>m</script>");
    r.SetField(PDBFmodel, "M");
    // Found through the climb, but named only by its last component.
    DBRecord& climber = ctx()->Display()[1];
    climber.SetField(PDBFlocation, (src + "/a/b").c_str());
    climber.SetField(PDBFfile, "../../escape.jpg");
    WebOptions o;
    o.bits = WEB_TITLE | WEB_ORIGIN | WEB_LINKORIG;
    // The climber's picture is not found by a name cut to its last
    // component; either way nothing lands beside the page or the files.
    EXPECT_EQ(1, Run(o));
    const std::string html = xpics::ReadAll(page);
    EXPECT_EQ(std::string::npos, html.find("<script")) << html;
    EXPECT_EQ(std::string::npos, html.find("\" onerror")) << html;
    const std::set<std::string> top = xpics::Listing(web);
    // Whole listings are compared, here and for the source and parent folders, so a stray file
    // fails the test whatever its name is.
    EXPECT_EQ((std::set<std::string>{"album.html", "album_ps.txt", "albumimg"}), top);
    EXPECT_EQ((std::set<std::string>{"a", "escape.jpg", hostile}), xpics::Listing(src));
    EXPECT_TRUE(xpics::Listing(src + "/a/b").empty());
    EXPECT_EQ((std::set<std::string>{"src", "web"}), xpics::Listing(dir.path()));
}

TEST_F(WebAlbumTest, OptionsFirstUseAndCaptionBoxWithoutAlbum)
{
    Picture("a.jpg", 300, 200);
    ShowFiles({"a.jpg"});
    int seen = -1;
    bool captionEnabled = true;
    // The dialog exists only during the call, so its state is copied out inside the lambda.
    // Closing it with Cancel keeps the test from writing an album.
    wxTEST_DIALOG(saveWebPage(wxString(page), nullptr),
                  ExpectSetDialog<WebExportOptions>(
                      [&](WebExportOptions* d) {
                          seen = d->get_web_options();
                          captionEnabled = d->FindWindow(ID_WEB_TITLE + 1)->IsEnabled();
                          EXPECT_EQ(80, d->quality());
                          EXPECT_EQ(300, d->imgSize());
                          EXPECT_EQ(3, d->limgMult());
                      },
                      wxID_CANCEL));
    // Without an album the caption box is disabled and keeps its unchecked
    // state, though the defaults would check it.
    EXPECT_EQ(WEB_TITLE | WEB_DATE, seen & (WEB_TITLE | WEB_DATE | WEB_CAPTION));
    EXPECT_FALSE(captionEnabled);
}

// Percent-decoding of a src or href value.
std::string Decoded(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A '%' without two characters after it is copied as it stands. In "a%20b" the digits "20"
        // are read as hexadecimal, giving 32, a space; skipping two more places then goes on with
        // the "b".
        if (value[i] == '%' && i + 2 < value.size()) {
            out += char(std::stoi(value.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Every value of attribute name= in the markup.
std::vector<std::string> AttributeValues(const std::string& html, const std::string& name)
{
    std::vector<std::string> values;
    // The leading space makes the name match as a whole, so "src" is not found at the end of a
    // longer attribute name.
    const std::string key = " " + name + "=\"";
    for (size_t at = html.find(key); at != std::string::npos; at = html.find(key, at + 1)) {
        const size_t start = at + key.size();
        values.push_back(html.substr(start, html.find('"', start) - start));
    }
    return values;
}

// Names of the attributes of every tag of a serialized DOM, where values
// are always quoted and hold no raw quote.
std::vector<std::string> AttributeNames(const std::string& dom)
{
    std::vector<std::string> names;
    for (size_t at = dom.find('<'); at != std::string::npos; at = dom.find('<', at + 1)) {
        // Comments are skipped whole because their words would otherwise be taken for attribute
        // names. The page has one near its top: a browser turns "<! Web page created by ... >"
        // into an ordinary comment.
        if (dom.compare(at, 4, "<!--") == 0) {
            at = dom.find("-->", at);
            if (at == std::string::npos)
                break;
            continue;
        }
        size_t i = at + 1;
        while (i < dom.size() && dom[i] != ' ' && dom[i] != '>')
            ++i;
        // Each round starts on the space before an attribute. In <a href="x" b> the first round
        // ends its name at '=', steps over the quoted value and lands on the next space; the
        // second finds "b" ended by '>', which ends the loop. A closing tag has no space and
        // yields nothing.
        while (i < dom.size() && dom[i] == ' ') {
            const size_t eq = dom.find_first_of("=> ", i + 1);
            if (eq == std::string::npos)
                return names;
            names.push_back(dom.substr(i + 1, eq - i - 1));
            if (dom[eq] != '=') {
                i = eq;
                continue;
            }
            // The value's first character is two places after '=', past the opening quote. For an
            // empty value that place already holds the closing quote, so it is found there.
            const size_t close = dom.find('"', eq + 2);
            if (close == std::string::npos)
                return names;
            i = close + 1;
        }
    }
    return names;
}

TEST_F(WebAlbumTest, TidyFindsOnlyTheLegacyForms)
{
    ASSERT_TRUE(bvtest::RequireTool("tidy", "tidy"));
    Picture("my-photo.jpg", 300, 200);
    Picture("b.jpg", 300, 200);
    ShowFiles({"my-photo.jpg", "b.jpg"});
    WebOptions o;
    o.bits = WEB_TITLE | WEB_LINKORIG | WEB_FILEINFO | WEB_ORIGIN;
    EXPECT_EQ(2, Run(o));
    std::string report;
    const int status = bvtest::RunTool({"tidy", "-q", "-e", page}, nullptr, &report);
    // tidy exits with 1 when it has only warnings and with 2 on errors, so warnings pass here and
    // are judged one by one below.
    EXPECT_LE(status, 1) << "errors:\n" << report;
    std::istringstream lines(report);
    std::string line;
    const char* legacy[] = {"missing <!DOCTYPE>", "attribute \"align\"", "attribute \"border\"",
                            "attribute \"clear\"", "attribute \"bgcolor\"",
                            "lacks \"summary\"", "<html> proprietary", "trimming empty <p>",
                            "missing </p>", "inserting implicit <p>", "<! ", "specification",
                            "Info:", "proprietary attribute"};
    while (std::getline(lines, line)) {
        bool known = false;
        // A line passes if it contains one of the listed forms, so a new kind of complaint fails
        // the test and is shown in full.
        for (const char* form : legacy)
            known = known || line.find(form) != std::string::npos;
        EXPECT_TRUE(known) << line;
    }
    EXPECT_NE(std::string::npos, xpics::ReadAll(page).find("\nmy-photo.jpg</A><BR"))
        << "a hyphen in a name stays a hyphen";
}

TEST_F(WebAlbumTest, BrowserSeesOnlyOurElementsAndLinksToWrittenFiles)
{
    ASSERT_TRUE(bvtest::RequireTool("chromium-headless-shell", "chromium-headless-shell"));
    const std::string hostile = "x\" onerror=\"y.jpg";
    Picture(hostile, 300, 200);
    Picture("y.jpg", 200, 300);
    ShowFiles({hostile, "y.jpg"});
    DBRecord& r = ctx()->Display()[0];
    r.SetField(PDBFmake, "<script>document.title='m'</script>");
    r.SetField(PDBFmodel, "<b>M</b>");
    r.SetField(PDBFtitle, "Tom & Jerry -- <i>live</i>");
    WebOptions o;
    o.bits = WEB_TITLE | WEB_ORIGIN | WEB_LINKORIG | WEB_FILEINFO;
    EXPECT_EQ(2, Run(o));
    std::string dom;
    // The dump is the document as the browser understood it, written out again. Markup smuggled in
    // through a record would show up as a real element or attribute, and escaped text stays text.
    ASSERT_EQ(0, bvtest::RunTool({"chromium-headless-shell", "--no-sandbox", "--disable-gpu",
                                  "--dump-dom", "file://" + page},
                                 &dom));
    EXPECT_EQ(std::string::npos, dom.find("<script")) << dom;
    for (const std::string& name : AttributeNames(dom))
        EXPECT_TRUE(std::set<std::string>({"src", "alt", "align", "border", "href", "clear",
                                           "bgcolor"})
                        .count(name))
            << "attribute " << name << " we did not write";
    // This needs its own check because "b" and "i" are among the elements allowed below, so the
    // list alone would not notice the record's bold tag.
    EXPECT_EQ(std::string::npos, dom.find("<b>M</b>")) << dom;
    std::set<std::string> tags;
    for (size_t at = dom.find('<'); at != std::string::npos; at = dom.find('<', at + 1)) {
        size_t end = at + 1;
        // The slash is taken along so that "</p>" gives "/p", which then loses it and counts as
        // "p". A comment gives an empty name and is left out.
        while (end < dom.size() && (isalnum((unsigned char)dom[end]) || dom[end] == '/'))
            ++end;
        std::string tag = dom.substr(at + 1, end - at - 1);
        if (!tag.empty() && tag[0] == '/')
            tag.erase(0, 1);
        if (!tag.empty())
            tags.insert(tag);
    }
    const std::set<std::string> ours = {"html", "head", "title", "body", "h1", "p", "img", "a",
                                        "br", "b", "i"};
    for (const std::string& tag : tags)
        EXPECT_TRUE(ours.count(tag)) << "element <" << tag << "> we did not write";
    int links = 0;
    for (const char* name : {"src", "href"})
        for (const std::string& value : AttributeValues(xpics::ReadAll(page), name)) {
            EXPECT_TRUE(xpics::Exists(web + "/" + Decoded(value))) << value;
            ++links;
        }
    // Two pictures with one src and one href each make 4. The count also keeps the loop from
    // passing when it finds no links at all.
    EXPECT_EQ(4, links) << "inline pictures and copies; the copies are the linked pictures";

    // The picture of the page goes to the build folder and not to the temporary one, so it can be
    // looked at after the run. The result of mkdir is ignored because the folder may exist
    // already.
    const std::string shot = std::string(BV_BINARY_DIR) + "/screenshots/webalbum_page.png";
    mkdir((std::string(BV_BINARY_DIR) + "/screenshots").c_str(), 0777);
    EXPECT_EQ(0, bvtest::RunTool({"chromium-headless-shell", "--no-sandbox", "--disable-gpu",
                                  "--window-size=900,700", "--screenshot=" + shot,
                                  "file://" + page}));
    EXPECT_TRUE(xpics::Exists(shot));
}

// What an album of a mixed folder leaves, pinned: every picture's name
// and bytes, the page without its date line, the copies' records, and
// each message and progress step in the order they came, then the next
// numbers of the random sequence. Pictures of several sizes (one smaller
// than the inline box, one its exact size), a portrait, a TIFF, an HDR
// picture, one turned and a file that is no picture; each album written
// over the one before, so pictures are replaced.
std::vector<std::string>* gTrace = nullptr;
// The hook is a plain function without captures, so the vector it fills and the hook it displaced
// are kept in globals.
DMessageCallHook gTraceNext = nullptr;

// Records the message and passes it on with the displaced hook's answer, so listening does not
// change what the program does. Trace messages are left out of the pin, and a null gTrace only
// passes messages on.
int TraceHook(int cls, const char* msg, const char* file, int line)
{
    if (gTrace && cls != DMCtrace)
        gTrace->push_back("message " + std::to_string(cls) + " " + msg);
    return gTraceNext ? gTraceNext(cls, msg, file, line) : 0;
}

// line with the run's folders folded, as they stand in it plain and as the
// page writes them (a hyphen in a title is "&ndash;"), so that the pin does
// not depend on the folders' names.
std::string FoldedFolders(const std::string& line, const std::string& dir, const std::string& src)
{
    std::string text = xpics::Folded(xpics::Folded(line, fix4web(dir), "WEB"), fix4web(src), "SRC");
    return xpics::Folded(xpics::Folded(text, dir, "WEB"), src, "SRC");
}

// The page and records (with dir, src and date folded, the page's date
// line dropped) and every picture of the image folder.
uint64_t AlbumDigest(const std::string& dir, const std::string& src, const std::string& date)
{
    uint64_t h = FNV1A_BASIS;
    for (const char* name : {"album.html", "album_ps.txt"}) {
        // The text is rebuilt line by line because the line with the creation time differs from
        // run to run and has to go before hashing.
        std::istringstream lines(xpics::ReadAll(dir + "/" + name));
        std::string text, line;
        while (std::getline(lines, line))
            if (line.find("<i>Page created ") == std::string::npos)
                text += xpics::Folded(FoldedFolders(line, dir, src), date, "DATE") + "\n";
        // The name is hashed with its terminating zero, which marks where it ends and the content
        // starts. Each call continues from the previous h, so the order of the files counts as
        // well.
        h = fnv1a(name, strlen(name) + 1, h);
        h = fnv1a(text.data(), text.size(), h);
    }
    // The listing is a sorted set, so the digest does not depend on the order in which the file
    // system returns the names.
    for (const std::string& name : xpics::Listing(dir + "/albumimg")) {
        const std::string bytes = xpics::ReadAll(dir + "/albumimg/" + name);
        h = fnv1a(name.data(), name.size() + 1, h);
        h = fnv1a(bytes.data(), bytes.size(), h);
    }
    return h;
}

struct AlbumPin {
    const char* name;
    WebOptions options;
    // The sink refuses to go on from this percent upwards: with 50, a step at 49 continues and a
    // step at 50 stops the album.
    int stopAt; // the percent whose progress step stops the album; -1 none
    // Ten pictures are shown and f.jpg cannot be read, which leaves 9 for an album that runs to
    // its end.
    int written;
    uint64_t files;
    uint64_t trace;
};

TEST_F(WebAlbumTest, MixedFolderAlbumBytesAndMessageOrderArePinned)
{
    // the pages are titled "src", the folder's name
    const AlbumPin cases[] = {
        {"inline 300, linked 900", {WEB_TITLE, 300, 3}, -1, 9, 0xc7f9ec0b1a323bf2,
         0x49837c07921ff323},
        {"copies, HDR kept, linked full size", {WEB_TITLE | WEB_LINKORIG | WEB_SAVEHDR, 200, 8},
         -1, 9, 0xa79185ba2d85836e, 0xd0d46bc887a4a8e9},
        {"copies without HDR, stopped", {WEB_LINKORIG | WEB_TONEMAP, 300, 2}, 50, 4,
         0xb8e506342de08886, 0xb52fd99ab75ebed9},
    };
    const struct {
        const char* name;
        int w, h, quality;
    } pictures[] = {{"a.jpg", 640, 480, 85}, {"b.jpg", 480, 640, 85}, {"c.jpg", 200, 150, 85},
                    {"d.jpg", 1000, 700, 95}, {"g.jpg", 900, 600, 80}, {"i.jpg", 300, 200, 90},
                    {"k.jpg", 333, 517, 90}};
    for (const auto& p : pictures)
        ASSERT_TRUE(xpics::WriteJPEG(src + "/" + p.name, p.w, p.h, p.quality));
    ASSERT_TRUE(xpics::WriteTIFF(src + "/e.tif", 500, 400));
    ASSERT_TRUE(xpics::WriteRadiance(src + "/h.hdr", 64, 48));
    {
        std::ofstream bad(src + "/f.jpg", std::ios::binary);
        bad << "not a picture";
    }
    const std::vector<std::string> names = {"a.jpg", "b.jpg", "c.jpg", "e.tif", "f.jpg", "d.jpg",
                                            "g.jpg", "h.hdr", "i.jpg", "k.jpg"};
    // The copies' records hold the files' times: the same every run, the
    // capture date (local time) folded.
    const time_t when = 1577880000;
    // The times are set before ShowFiles makes the records, and before the copies' records take
    // them over.
    for (const std::string& name : names) {
        const struct utimbuf times = {when, when};
        ASSERT_EQ(0, utime((src + "/" + name).c_str(), &times));
    }
    struct tm local;
    char date[64] = "";
    ASSERT_TRUE(localtime_r(&when, &local));
    strftime(date, sizeof date, "%Y:%m:%d %H:%M:%S", &local);
    // Every album made on the one thread, then with helpers, each from the
    // same random sequence.
    for (int helpers : {0, 3})
        for (const AlbumPin& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", helpers " + std::to_string(helpers));
            // The expected digests are the same for 0 and 3 helpers, so files, messages and their
            // order must not depend on how many threads did the work.
            setExportHelpers(helpers);
            // Each album starts from the same seed, and the four numbers drawn after it are part
            // of the digest. An export that draws one random number more or less changes them even
            // if its files look the same.
            jr_srand(7);
            // The folder belongs to the helper count and not to the case. The three cases write
            // into it in turn, and AlbumDigest hashes whatever is there, so changing their order
            // can change the pins.
            const std::string folder = dir.File("album" + std::to_string(helpers));
            mkdir(folder.c_str(), 0777);
            page = folder + "/album.html";
            ShowFiles(names);
            // Index 6 is g.jpg in the order of names, which is not alphabetical. Both fields are
            // set in each round because ShowFiles makes new records.
            ctx()->Display()[6].SetField(PDBForient, 90);
            ctx()->Display()[0].SetField(PDBFtitle, "First & best");
            std::vector<std::string> trace;
            const ProgressSink saved = setProgressSink([&](const char* text, int percent) {
                trace.push_back("progress " + std::to_string(percent) + " " +
                                (text ? text : "(same)"));
                return c.stopAt < 0 || percent < c.stopAt;
            });
            gTrace = &trace;
            // The displaced hook must be saved before TraceHook takes its place. The other way
            // round, gTraceNext would point to TraceHook itself and the first message would
            // recurse without end.
            gTraceNext = dmessage_call;
            dmessage_call = TraceHook;
            const int n = Run(c.options);
            // The old hook returns first and the pointer is cleared next, both before trace goes
            // out of scope, so no later message is written to a vector that is gone.
            dmessage_call = gTraceNext;
            gTrace = nullptr;
            setProgressSink(saved);
            std::string text;
            for (const std::string& line : trace)
                text += FoldedFolders(line, folder, src) + "\n";
            text += "random";
            for (int k = 0; k < 4; ++k)
                text += " " + std::to_string(jr_rand());
            EXPECT_EQ(c.written, n);
            const uint64_t files = AlbumDigest(folder, src, date);
            EXPECT_EQ(c.files, files) << "0x" << std::hex << files;
            // A mismatch prints the new digest and the whole folded text, which shows which
            // message or step moved; the digest alone could not.
            EXPECT_EQ(c.trace, fnv1a(text.data(), text.size()))
                << "0x" << std::hex << fnv1a(text.data(), text.size()) << "\n" << text;
        }
    // The setting outlives the test, so it is not left at the loop's last value, 3.
    setExportHelpers(-1);
}

} // namespace
