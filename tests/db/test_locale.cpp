// Numbers in record text, catalog headers and settings under a German and a
// French user locale, taken as the programs take it at start-up: they are
// read and written in the "C" form, so floats round-trip exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "dbase.h"
#include "dbheader.h"
#include "dbhlink.h"
#include "support/msgcapture.h"
#include "user_locale.h"

namespace {

// Runs each test body once per locale name given as the parameter; text is checked against
// literals with a point as decimal sign, so a comma from the locale would show.
class UserLocale : public UserLocaleTest {
protected:
    bvtest::MessageCapture messages;
};

TEST_P(UserLocale, RecordTextFloatsRoundTrip)
{
    DBFieldInfo table;
    table.Field("Name", DBDTstring);
    table.Field("Density", DBDTfloat, nullptr, DBF_ARRAY);
    DBRecord r(&table);
    r.SetField(0, "a.jpg");
    // 1.5, -0.25 and 1234.5 are exact in binary, but 3e-7f is not and prints as 3.00000011e-07.
    // Nine significant digits are enough to bring back any float bit for bit, which is why the
    // values read back can be compared with plain equality.
    const float values[] = {1.5f, -0.25f, 1234.5f, 3e-7f};
    r.SetField(1, values, 4);
    std::ostringstream out;
    r.Write(&out, '\t');
    EXPECT_EQ(out.str(),
              "\"a.jpg\"\t{1.50000000e+00,-2.50000000e-01,1.23450000e+03,3.00000011e-07}\n");
    std::istringstream in(out.str());
    DBRecord back(&table);
    ASSERT_EQ(back.Read(&in, '\t'), 2);
    ASSERT_EQ(back[1].GetNV(), 4);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(back[1].GetFloat(k), values[k]) << k;
}

// A catalog header with a float variable of its own.
class DensityHeader : public DBHeader {
public:
    DensityHeader()
    {
        density[0] = density[1] = 0;
        // The current head of the list goes in as the last argument and the new link takes its
        // place, so GetVars() starts at Density.
        vars = new DBHeaderLink("Density", density, 2, vars);
    }
    // Syncs here because a virtual call from the base destructor would no longer reach this
    // class's Hash(), and density would already be gone.
    ~DensityHeader() override { Sync(); }
    // Folds the array into the base hash, so a change to density alone changes the result.
    unsigned long Hash() const override
    {
        return HashFold(DBHeader::Hash(), density, sizeof density);
    }
    float density[2];
};

TEST_P(UserLocale, CatalogHeaderFloatsRoundTrip)
{
    const std::string path = std::string(BV_BINARY_DIR) + "/test_locale_" +
                             std::to_string(getpid()) + ".qvc";
    // Opening a stream with in and out together does not create a missing file, so an empty one is
    // made first.
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        DensityHeader h;
        ASSERT_GT(h.Attach(&file, false), 0);
        // Repeated calls with the same array fill successive elements: 1.5 goes to density[0],
        // 0.0625 to density[1].
        h.GetVars()->SetVal(h.density, 1.5);
        h.GetVars()->SetVal(h.density, 0.0625);
        ASSERT_TRUE(h.Sync());
    }
    std::ifstream raw(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    // The newlines on both sides make this match a whole line; "1,5" would not be found.
    EXPECT_NE(text.find("\nDensity = 1.5 0.0625\n"), std::string::npos);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        DensityHeader back;
        ASSERT_GT(back.Attach(&file, true), 0);
        EXPECT_EQ(back.density[0], 1.5f);
        EXPECT_EQ(back.density[1], 0.0625f);
    }
    std::remove(path.c_str());
}

TEST_P(UserLocale, SettingsBlockFloatsRoundTrip)
{
    float b[3] = {0, 0, 0};
    DBHeaderLink block("Gains", b, 3);
    block.SetVal(b, 2.5);
    block.SetVal(b, -0.75);
    // 1e10 makes the writer use an exponent, and it is still exact as a float, since 5 to the 10th
    // fits in 24 bits.
    block.SetVal(b, 1e10);
    std::ostringstream out;
    block.WriteVars(&out, 0);
    EXPECT_EQ(out.str(), "Gains = 2.5 -0.75 1e+10\n");
    float r[3] = {0, 0, 0};
    DBHeaderLink back("Gains", r, 3);
    std::istringstream in(out.str());
    back.ScanVars(&in);
    ASSERT_EQ(back.NValues(), 3);
    EXPECT_EQ(r[0], 2.5f);
    EXPECT_EQ(r[1], -0.75f);
    EXPECT_EQ(r[2], 1e10f);
}

INSTANTIATE_TEST_SUITE_P(GermanAndFrench, UserLocale,
                         ::testing::Values("de_DE.UTF-8", "fr_FR.UTF-8"));

} // namespace
