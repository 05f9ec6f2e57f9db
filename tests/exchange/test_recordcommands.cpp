// The import and export commands as a person runs them through the file
// choosers, and the number locale they leave behind: under a German user
// locale the toolkit's file and print dialogs must not bring back "," as
// the decimal mark, or every later import would read floats wrongly.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <wx/filedlg.h>
#include <wx/print.h>
#include <wx/testing.h>

#include "app/test_controller_fixture.h"
#include "exchange/expectchooser.h"
#include "exchange/pictures.h"
#include "chooseimage.h"
#include "exchangeport.h"
#include "filechecks.h"
#include "picache.h"
#include "recordexchange.h"
#include "system.h"

namespace fs = std::filesystem;

namespace {

class RecordCommands : public bvtest::ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        InstallExchange();
        // Files of sample records are nowhere: nobody is asked for them.
        gImageChooser = nullptr;
    }
    void TearDown() override
    {
        gImageChooser = chooseImage;
        gExchange = &gui->exchange;
        ControllerTest::TearDown();
    }
};

TEST_F(RecordCommands, ImportAsksForTheFileWithTheRecordsFilter)
{
    ASSERT_TRUE(bvtest::WriteFile(dir.File("in.txt"), "File\tLocation\tNBytes\tHashVal\n\"x.jpg\"\t\"/nowhere\"\t10\t20\n"));
    Show(0, 3);
    ChooserSeen seen;
    bool read = false;
    wxTEST_DIALOG(read = gExchange->importRecords(nullptr),
                  PickInChooser(&seen, dir.File("in.txt")));
    EXPECT_TRUE(read);
    EXPECT_EQ(seen.title, "Open Text File or Catalog");
    EXPECT_NE(seen.wildcard.Find("*.qvc"), wxNOT_FOUND);
    EXPECT_EQ(ctx()->Display().GetSize(), 1);

    wxTEST_DIALOG(read = gExchange->importRecords(nullptr),
                  PickInChooser(&seen, "", -1, wxID_CANCEL));
    EXPECT_FALSE(read);
    EXPECT_EQ(ctx()->Display().GetSize(), 1);
}

TEST_F(RecordCommands, ExportRecordsAndCatalogThroughTheSaveChooser)
{
    OpenWith(Catalog("c"), 4);
    ChooserSeen seen;
    bool done = false;
    wxTEST_DIALOG(done = gExchange->exportRecords(), PickInChooser(&seen, dir.File("out.txt")));
    EXPECT_TRUE(done);
    EXPECT_EQ(seen.title, "Save Tab-separated Fields as");
    EXPECT_TRUE(fs::exists(dir.File("out.txt")));

    wxTEST_DIALOG(done = gExchange->exportCatalog(), PickInChooser(&seen, dir.File("cat.txt")));
    EXPECT_TRUE(done);
    EXPECT_EQ(bvtest::ReadFile(dir.File("cat.txt")).substr(0, 5), "File\t");
}

// With nothing to write, no file is asked for and none written: the
// message line says why.
TEST_F(RecordCommands, ExportWithNothingToExportSaysSoAndAsksForNoFile)
{
    bvtest::ModalCounter choosers;
    EXPECT_FALSE(gExchange->exportRecords());
    EXPECT_EQ(MessageLine(), "No records to export: the grid is empty");
    EXPECT_FALSE(gExchange->exportCatalog());
    EXPECT_EQ(MessageLine(), "No catalog records to export: no catalog is open");
    ASSERT_TRUE(main->OpenCatalog(Catalog("empty").c_str()));
    EXPECT_FALSE(gExchange->exportCatalog());
    EXPECT_EQ(MessageLine(), "No catalog records to export: the catalog is empty");
    EXPECT_EQ(choosers.Count(), 0);
}

TEST_F(RecordCommands, MissingFileIsAskedForThroughTheFileChooser)
{
    const std::string old = bvtest::PutPicture(dir.File("old/pic.hdr"), 3, 2, 80);
    DBRecord r(&PDBFInfo);
    PgrokFile(&r, old.c_str());
    fs::create_directories(dir.File("new"));
    fs::rename(old, dir.File("new/pic.hdr"));
    fs::remove(dir.File("old"));
    ctx()->Clear(nullptr);
    ctx()->SetSource("*EX");
    ctx()->Display().NewRecord() = r;
    gImageChooser = chooseImage;
    ChooserSeen seen;
    bool changed = false;
    wxTEST_DIALOG(changed = gExchange->checkRecords(false, nullptr),
                  PickInChooser(&seen, dir.File("new/pic.hdr")));
    EXPECT_TRUE(changed);
    EXPECT_EQ(seen.shown, 1);
    EXPECT_EQ(PDBgetField(ctx()->Display()[0], PDBFlocation).GetString(), dir.File("new"));
}

TEST_F(RecordCommands, NumbersStayInTheCLocaleAfterTheToolkitsDialogs)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    ASSERT_TRUE(PtakeUserLocale());
    unsetenv("LC_ALL");
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_DE.UTF-8");

    ASSERT_TRUE(bvtest::WriteFile(dir.File("in.txt"), "File\tNBytes\tHashVal\tLatitude\n\"x.jpg\"\t10\t20\t1.500000e+00\n"));
    ChooserSeen seen;
    wxTEST_DIALOG(gExchange->importRecords(nullptr), PickInChooser(&seen, dir.File("in.txt")));
    {
        // The print framework's dialog data and preview set the toolkit's
        // print system up, as the print commands do.
        wxPrintDialogData data;
        wxPrinter printer(&data);
        (void)printer;
    }
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(std::strtod("1.500000e+00", nullptr), 1.5);
    ASSERT_EQ(ctx()->Display().GetSize(), 1);
    EXPECT_FLOAT_EQ(PDBgetField(ctx()->Display()[0], PDBFlatitude).GetFloat(), 1.5f);
    std::setlocale(LC_ALL, saved.c_str());
}

} // namespace
