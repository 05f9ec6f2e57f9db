// The search tests' catalog: seven records r0 .. r6 of known subjects,
// dates, coordinates, exposure times, qualities and owners, open under
// the controller. Base is the controller fixture: the recording asker
// without a display (SearchCatalogTest), or the real dialogs.
#ifndef BV_TESTS_SUPPORT_SEARCHFIXTURE_H
#define BV_TESTS_SUPPORT_SEARCHFIXTURE_H

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "dbhlink.h"
#include "support/controllerfixture.h"
#include "quorvex.h"

namespace bvtest {

// Fills a fresh catalog with fixed records and lets tests switch what is displayed and read it
// back as file names. Records reach the catalog by way of the display: they are listed under a
// folder source, reconciled, then added, so adding more also replaces what is shown. SetUp does
// this for the standard set, after Base has made the controller. Tests then show the folder
// records or the whole catalog and compare names, positions or selections.
template <class Base>
class SearchCatalogFixture : public Base {
protected:
    static const int kRecords = 7;

    void SetUp() override
    {
        Base::SetUp();
        ASSERT_TRUE(this->main->OpenCatalog(this->Catalog("search").c_str()));
        AddRecords(Standard());
    }

    // r<n>: no coordinates when lat is NaN, no time or quality below 0.
    static DBRecord Rec(int n, const char* subject, float lat, float lon, float exptime,
                        int quality, const char* date = nullptr, const char* owner = nullptr)
    {
        // Only the fields given are overwritten; a skipped one keeps what Base::Photo set.
        DBRecord r = Base::Photo(n);
        r.SetField(PDBFfile, ("r" + std::to_string(n)).c_str());
        r.SetField(PDBFsubject, subject);
        if (!std::isnan(lat)) {
            r.SetField(PDBFlatitude, lat);
            r.SetField(PDBFlongitude, lon);
        }
        if (exptime >= 0)
            r.SetField(PDBFexptime, exptime);
        // The limit is -100, not 0: r4's -5 is stored, while r6's -100 leaves the field alone.
        if (quality > -100)
            r.SetField(PDBFquality, quality);
        if (date)
            r.SetField(PDBFcapdate, date);
        if (owner)
            r.SetField(PDBFowner, owner);
        return r;
    }
    static std::vector<DBRecord> Standard()
    {
        const float none = std::nanf("");
        // r4 and r5 lie 0.02 degrees apart across the 180th meridian, though their longitudes
        // differ by 359.98. Subjects of r0 and r1 differ only in case, and r6 has a percent sign
        // and no coordinates.
        std::vector<DBRecord> records = {
            Rec(0, "Beach", 60.f, 10.f, 0.5f, 90, "2010:06:01 10:00:00", "Ann"),
            Rec(1, "BEACH", 60.05f, 10.1f, 2.000001f, 80, "2011:07:02 11:00:00", "Bob"),
            Rec(2, "beaches", 60.2f, 10.f, 5e-7f, 70, "2012:08:03 12:00:00", "Ann"),
            Rec(3, "Mountain", -33.9f, 151.2f, 5.f, 100, "2013:09:04 13:00:00"),
            Rec(4, "city", 0.f, 179.99f, 1e-7f, -5, "2014:10:05 14:00:00"),
            Rec(5, "forest", 0.f, -179.99f, 9.99999f, 0, "2015:11:06 15:00:00"),
            Rec(6, "100% lake", none, 0, -1, -100, "2016:12:07 16:00:00"),
        };
        const char* both[] = {"sea", "sun"};
        // The last argument is the count: r0 gets sea and sun, r1 sea, r3 sun.
        records[0].SetField(PDBFkeyword, both, 2);
        records[1].SetField(PDBFkeyword, both, 1);
        records[3].SetField(PDBFkeyword, both + 1, 1);
        return records;
    }
    // Adds records to the catalog as folder records would be.
    void AddRecords(const std::vector<DBRecord>& records)
    {
        // Emptied first, so that the count asserted below concerns this batch alone.
        this->ctx()->Clear(nullptr);
        this->ctx()->SetSource("/photos");
        for (const DBRecord& r : records)
            this->ctx()->Display().NewRecord() = r;
        this->ctx()->Reconcile();
        this->ctx()->SelectNone();
        // A failure here leaves only this helper; the calling test runs on.
        ASSERT_EQ(this->ctx()->AddRecords(), (int)records.size());
        this->main->SetUndoable(false);
    }
    void AddMany(int n)
    {
        std::vector<DBRecord> many;
        // Numbers start at 100, clear of r0 to r6, but a second call repeats the same names.
        for (int k = 0; k < n; k++)
            many.push_back(Rec(100 + k, "many", 1.f, 1.f, 1.f, k));
        AddRecords(many);
    }
    // Records spread over the globe, some on the same spots.
    void AddGrid(int n)
    {
        std::vector<DBRecord> grid;
        for (int k = 0; k < n; k++) {
            // Latitude repeats every 180 steps and longitude every 360, so k and k + 360 share a
            // spot; k = 1 gives -52.75, -106.5.
            const float lat = (float)((k * 37) % 180 - 90) + 0.25f * (k % 4);
            const float lon = (float)((k * 73) % 360 - 180) + 0.5f * (k % 3);
            grid.push_back(Rec(1000 + k, "grid", lat, lon, 1.f, k));
        }
        AddRecords(grid);
    }
    // The folder records shown, not the catalog.
    void ShowRecords()
    {
        this->ctx()->Clear(nullptr);
        this->ctx()->SetSource("/photos");
        for (const DBRecord& r : Standard())
            this->ctx()->Display().NewRecord() = r;
        this->ctx()->Reconcile();
        this->ctx()->SelectNone();
    }
    // Every catalog record shown.
    void ShowCatalog()
    {
        this->main->LoadingRecords(nullptr);
        DBRecordList& shown = this->ctx()->Display();
        const int n = (int)this->ctx()->GetDB()->TotalRecords();
        // Makes room for n records before the array is filled, then trims to the number actually
        // read.
        shown.Resize(n);
        shown.Resize(this->ctx()->GetDB()->GetRecords(shown.Array(), n, 0));
        this->ctx()->SetSource("*DB");
        this->main->LoadedRecords(0);
    }
public:
    static std::vector<std::string> Files(const DBRecordList& list)
    {
        std::vector<std::string> files;
        for (int i = 0; i < list.GetSize(); i++) {
            const char* f = PDBgetField(list[i], PDBFfile).GetString(0);
            // A record without a file name still takes a place, keeping positions in step with the
            // list.
            files.push_back(f ? f : "");
        }
        return files;
    }
    static std::set<std::string> ShownFiles()
    {
        const std::vector<std::string> files = Files(gMain->context()->Display());
        return std::set<std::string>(files.begin(), files.end());
    }

protected:
    int ShownIndex(const std::string& file)
    {
        const DBRecordList& shown = this->ctx()->Display();
        for (int i = 0; i < shown.GetSize(); i++)
            if (file == PDBgetField(shown[i], PDBFfile).GetString(0))
                return i;
        ADD_FAILURE() << file << " is not shown";
        // The failure is not fatal, so a caller must not index with -1.
        return -1;
    }
    std::set<std::string> SelectedFiles()
    {
        std::set<std::string> files;
        // NextSelected moves i to the next selected index and i++ steps past it: with 2 and 5
        // selected, i goes 0, 2, 3, 5.
        for (int i = 0; this->ctx()->NextSelected(&i); i++)
            files.insert(PDBgetField(this->ctx()->Display()[i], PDBFfile).GetString(0));
        return files;
    }
};

using SearchCatalogTest = SearchCatalogFixture<CoreControllerTest>;

} // namespace bvtest

#endif
