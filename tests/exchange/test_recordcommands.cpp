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
#include "exchangeport.h"
#include "recordexchange.h"
#include "system.h"

namespace fs = std::filesystem;

namespace {

// Answers the chooser and keeps its title and filter.
class Chooser : public wxExpectModal<wxFileDialog> {
public:
    explicit Chooser(const std::string& path, int id = wxID_OK)
        : wxExpectModal<wxFileDialog>(path, id)
    {
    }
    mutable wxString title, wildcard;

protected:
    int OnInvoked(wxFileDialog* dlg) const override
    {
        title = dlg->GetMessage();
        wildcard = dlg->GetWildcard();
        const int answer = wxExpectModal<wxFileDialog>::OnInvoked(dlg);
        for (int i = 0; i < 100 && !m_path.empty() && dlg->GetPath() != m_path; ++i) {
            wxYield();
            wxMilliSleep(10);
        }
        return answer;
    }
};

class RecordCommands : public bvtest::ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        InstallExchange();
    }
    void TearDown() override
    {
        gExchange = &gui->exchange;
        ControllerTest::TearDown();
    }
};

TEST_F(RecordCommands, ImportAsksForTheFileWithTheRecordsFilter)
{
    ASSERT_TRUE(bvtest::WriteFile(dir.File("in.txt"), "File\tLocation\tNBytes\tHashVal\n\"x.jpg\"\t\"/nowhere\"\t10\t20\n"));
    Show(0, 3);
    Chooser chooser(dir.File("in.txt"));
    bool read = false;
    wxTEST_DIALOG(read = gExchange->importRecords(nullptr), chooser);
    EXPECT_TRUE(read);
    EXPECT_EQ(chooser.title, "Open Text File or Catalog");
    EXPECT_NE(chooser.wildcard.Find("*.qvc"), wxNOT_FOUND);
    EXPECT_EQ(ctx()->Display().GetSize(), 1);

    Chooser cancel("", wxID_CANCEL);
    wxTEST_DIALOG(read = gExchange->importRecords(nullptr), cancel);
    EXPECT_FALSE(read);
    EXPECT_EQ(ctx()->Display().GetSize(), 1);
}

TEST_F(RecordCommands, ExportRecordsAndCatalogThroughTheSaveChooser)
{
    OpenWith(Catalog("c"), 4);
    Chooser records(dir.File("out.txt"));
    bool done = false;
    wxTEST_DIALOG(done = gExchange->exportRecords(), records);
    EXPECT_TRUE(done);
    EXPECT_EQ(records.title, "Save Tab-separated Fields as");
    EXPECT_TRUE(fs::exists(dir.File("out.txt")));

    Chooser catalog(dir.File("cat.txt"));
    wxTEST_DIALOG(done = gExchange->exportCatalog(), catalog);
    EXPECT_TRUE(done);
    EXPECT_EQ(bvtest::ReadFile(dir.File("cat.txt")).substr(0, 5), "File\t");
}

TEST_F(RecordCommands, NumbersStayInTheCLocaleAfterTheToolkitsDialogs)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    ASSERT_TRUE(PtakeUserLocale());
    unsetenv("LC_ALL");
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_DE.UTF-8");

    ASSERT_TRUE(bvtest::WriteFile(dir.File("in.txt"), "File\tNBytes\tHashVal\tLatitude\n\"x.jpg\"\t10\t20\t1.500000e+00\n"));
    Chooser chooser(dir.File("in.txt"));
    wxTEST_DIALOG(gExchange->importRecords(nullptr), chooser);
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
