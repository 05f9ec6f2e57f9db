// The test catalog's records in sqlite3 give the same record sets for the
// same conditions in SQL: "contains" as ASCII LIKE, int and float ranges,
// and Find Nearby's boxes. The data lie off every bound, so the decimal
// texts sqlite3 reads cannot move a value across one.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>


#include "support/searchfixture.h"
#include "psearch.h"
#include "support/tools.h"

namespace {

// Nine significant digits are enough to tell any two floats apart, so the text stands for exactly
// one float value.
std::string Num(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// Makes an SQL text literal, doubling each quote inside: it's becomes 'it''s'. A null pointer
// gives an empty literal, not NULL.
std::string Quoted(const char* text)
{
    std::string q = "'";
    for (const char* p = text ? text : ""; *p; p++)
        q += *p == '\'' ? std::string("''") : std::string(1, *p);
    return q + "'";
}

// An unset field becomes a bare NULL, which neither LIKE nor BETWEEN matches, just as an unset
// field matches no condition in testMatch. Only the first value of a field is written.
std::string Value(const DBRecord& r, PDBFieldID id)
{
    const DBField& f = PDBgetField(r, id);
    if (f.GetNV() == 0)
        return "NULL";
    if (f.GetDT() == DBDTfloat)
        return Num(f.GetFloat(0));
    if (f.GetDT() == DBDTint)
        return std::to_string(f.GetInt(0));
    return Quoted(f.GetString(0));
}

class SearchSqliteTest : public bvtest::SearchCatalogTest {
protected:
    // The fixture's catalog must exist before the grid is added, and ShowCatalog must follow,
    // because the rows are written from the displayed records.
    void SetUp() override
    {
        bvtest::SearchCatalogTest::SetUp();
        ASSERT_TRUE(bvtest::RequireTool("sqlite3", "sqlite3"));
        AddGrid(600);
        ShowCatalog();
        db = dir.File("photos.db");
        std::ofstream sql(dir.File("load.sql"));
        // One transaction around all the inserts saves sqlite3 a commit for each row.
        sql << "CREATE TABLE photos(file TEXT, subject TEXT, capdate TEXT, latitude REAL,"
               " longitude REAL, quality INT, exptime REAL);\nBEGIN;\n";
        const DBRecordList& shown = ctx()->Display();
        for (int i = 0; i < shown.GetSize(); i++) {
            const DBRecord& r = shown[i];
            // The INSERT names no columns, so the values must keep the order of the CREATE TABLE
            // above.
            sql << "INSERT INTO photos VALUES(" << Value(r, PDBFfile) << ","
                << Value(r, PDBFsubject) << "," << Value(r, PDBFcapdate) << ","
                << Value(r, PDBFlatitude) << "," << Value(r, PDBFlongitude) << ","
                << Value(r, PDBFquality) << "," << Value(r, PDBFexptime) << ");\n";
        }
        sql << "COMMIT;\n";
        // Flushes the script to disk before sqlite3, a separate process, reads it.
        sql.close();
        ASSERT_EQ(bvtest::RunTool({"sqlite3", "-batch", db, ".read " + dir.File("load.sql")}), 0);
    }
    std::set<std::string> Sql(const std::string& where)
    {
        std::string out;
        EXPECT_EQ(bvtest::RunTool({"sqlite3", "-batch", db,
                                   "SELECT file FROM photos WHERE " + where + ";"},
                                  &out),
                  0)
            << where;
        // A set drops the row order, which SQL does not promise without ORDER BY.
        std::set<std::string> files;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            files.insert(line);
        return files;
    }
    // Runs a single condition through the catalog and reads the files back from the display, which
    // the search replaces.
    std::set<std::string> Ours(const char* field, int how, const char* value,
                               const char* upper = "")
    {
        SearchTerms t;
        t.first = {field, how, value, upper};
        SearchQuery q;
        EXPECT_TRUE(q.SearchCatalog(&t, nullptr)) << field;
        return ShownFiles();
    }
    std::string db;
};

TEST_F(SearchSqliteTest, ConditionsGiveTheSameRecords)
{
    // Reversed bounds are written the right way round in the SQL, because BETWEEN 95 AND 60
    // matches nothing there. LIKE ignores ASCII case, so '%ri%' is the counterpart of "RI".
    const struct {
        const char* field;
        int how;
        const char* value;
        const char* upper;
        const char* sql;
    } cases[] = {
        {"Subject", SH_CONTAINS, "beach", "", "subject LIKE '%beach%'"},
        {"Subject", SH_CONTAINS, "RI", "", "subject LIKE '%ri%'"},
        {"Quality", SH_BETWEEN, "95", "60", "quality BETWEEN 60 AND 95"},
        {"Quality", SH_BETWEEN, "-10", "250", "quality BETWEEN -10 AND 250"},
        {"ExpTime", SH_BETWEEN, "0.1", "3", "exptime BETWEEN 0.1 AND 3"},
        {"Latitude", SH_BETWEEN, "-45.1", "20.1", "latitude BETWEEN -45.1 AND 20.1"},
        {"Longitude", SH_BETWEEN, "100.1", "179.995", "longitude BETWEEN 100.1 AND 179.995"},
        {"CapDate", SH_BETWEEN, "2012:01:01 00:00:00", "2014:12:31 00:00:00",
         "capdate BETWEEN '2012:01:01 00:00:00' AND '2014:12:31 00:00:00'"},
    };
    for (const auto& c : cases) {
        const std::set<std::string> sql = Sql(c.sql);
        // Two empty sets would agree without proving anything, so each condition has to find
        // something.
        EXPECT_FALSE(sql.empty()) << c.sql;
        EXPECT_EQ(Ours(c.field, c.how, c.value, c.upper), sql) << c.sql;
    }
}

TEST_F(SearchSqliteTest, NearbyBoxesGiveTheSameRecords)
{
    for (const char* km : {"40", "400", "3000"}) {
        // findNearby replaced the display in the round before, so the whole catalog is shown again
        // to give the indexes below the same meaning each time.
        ShowCatalog();
        ctx()->SelectNone();
        // Starts from a false condition, so each box can be appended with OR, the first one
        // included.
        std::string where = "0";
        for (int i : {0, 3, 6, 11, 250, 400}) {
            ctx()->Select(i, true);
            // A selected record without a position adds no box to the SQL, and findNearby has to
            // ignore it too.
            if (PDBgetField(ctx()->Display()[i], PDBFlatitude).GetNV() == 0)
                continue;
            const float lat = PDBgetField(ctx()->Display()[i], PDBFlatitude).GetFloat(0);
            const float lon = PDBgetField(ctx()->Display()[i], PDBFlongitude).GetFloat(0);
            float dlat = 0, dlon = 0;
            // Uses the program's own half sizes, so this test compares which records the boxes
            // contain, not how large the boxes are.
            nearbyHalfSizes(std::stof(km), lat, &dlat, &dlon);
            where += " OR (latitude BETWEEN " + Num(lat - dlat) + " AND " + Num(lat + dlat) +
                     " AND longitude BETWEEN " + Num(lon - dlon) + " AND " + Num(lon + dlon) + ")";
        }
        gui->windows.texts.push_back(km);
        ASSERT_TRUE(findNearby()) << km;
        EXPECT_EQ(ShownFiles(), Sql(where)) << km;
    }
}

} // namespace
