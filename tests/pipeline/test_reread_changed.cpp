// A record whose file another program changed: a stat tells it, and the
// facts are read again from the file, the record's own fields kept.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "picache.h"
#include "support/filetimes.h"
#include "support/tools.h"
#include "test_thumb_util.h"

namespace {

using bvtest::kMay30;
using bvtest::kOct22;

// A void helper, since ASSERT_TRUE returns from the function it stands in. A failure here ends
// this helper alone and the calling test runs on.
void SetTime(const std::string& path, time_t t)
{
    ASSERT_TRUE(bvtest::SetFileTime(path, t)) << path;
}

std::string Text(const DBRecord& r, PDBFieldID id)
{
    const DBField& f = PDBgetField(r, id);
    return f.GetNV() > 0 ? f.GetString(0) : "<none>";
}

// The first value as a number, or -1 for a field without values. The tables below use -1, or any
// negative number, to mean that the record has no such fact.
int Int(const DBRecord& r, PDBFieldID id)
{
    const DBField& f = PDBgetField(r, id);
    return f.GetNV() > 0 ? f.GetInt(0) : -1;
}

std::string DateOf(time_t t) { return bvtest::LocalDateText(t); }

// Runs exiftool on the file, in place; gps are its tag arguments.
void Exiftool(const std::string& path, std::vector<std::string> gps)
{
    ASSERT_TRUE(bvtest::RequireTool("exiftool", "libimage-exiftool-perl"));
    // The vector is a copy, so it can be built into the whole command line: program and options in
    // front, then the tags, then the path. With -overwrite_original exiftool leaves no backup copy
    // beside the file.
    gps.insert(gps.begin(), {"exiftool", "-q", "-overwrite_original"});
    gps.push_back(path);
    std::string err;
    ASSERT_EQ(bvtest::RunTool(gps, nullptr, &err), 0) << err;
}

// EXIF stores latitude and longitude without a sign, and the Ref tags tell the hemisphere. This
// list serves as part of the full position and alone, for a file with nothing more than these two.
const std::vector<std::string> kLatLong = {"-GPSLatitude=45.5", "-GPSLatitudeRef=N",
                                           "-GPSLongitude=6.25", "-GPSLongitudeRef=E"};

std::vector<std::string> FullPosition()
{
    std::vector<std::string> t = kLatLong;
    // Altitude reference 0 means above sea level. These tags fill the altitude, bearing and GMT
    // date fields, which must be gone after each change in the position test.
    t.insert(t.end(), {"-GPSAltitude=1200", "-GPSAltitudeRef=0", "-GPSImgDirection=90",
                       "-GPSDateStamp=2020:05:30", "-GPSTimeStamp=10:20:30"});
    return t;
}

class RereadChanged : public thumbt::ThumbTest {
protected:
    // A catalogued picture: read from its file, then given own fields.
    DBRecord Catalogued(const std::string& path)
    {
        // The time is set after writing, which would stamp the file with the present, and before
        // PgrokFile, so that the record holds kMay30. The four fields come last, as edits that no
        // file supplies.
        thumbt::WriteJpeg(path, 100, 68, 1);
        SetTime(path, kMay30);
        DBRecord r(&PDBFInfo);
        PgrokFile(&r, path.c_str());
        r.SetField(PDBFsubject, "Quay");
        r.SetField(PDBFtitle, "Boats at dusk");
        r.SetField(PDBFkeyword, "harbour");
        r.SetField(PDBFalbum, "Best");
        return r;
    }
};

// What another program may have done to the file, and what the record
// then holds.
TEST_F(RereadChanged, TheRecordFollowsItsFile)
{
    enum Change { NONE, TOUCHED, REPLACED, GONE, NOT_A_PICTURE, EMPTIED };
    struct Case {
        const char* what;
        Change change;
        bool changed;
        int width;     // XSize after
        time_t date;   // CapDate after
    } cases[] = {
        {"unchanged", NONE, false, 100, kMay30},
        {"touched, same bytes", TOUCHED, true, 100, kMay30},
        {"replaced by another picture", REPLACED, true, 640, kOct22},
        {"deleted", GONE, false, 100, kMay30},
        // The file's own facts, no size: the record says it cannot be read.
        {"replaced by bytes no reader takes", NOT_A_PICTURE, true, -1, kOct22},
        {"replaced by an empty file", EMPTIED, true, -1, kOct22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("a.jpg");
        DBRecord rec = Catalogued(path);
        // A copy taken before the change, so that a record that was not read again can be compared
        // as a whole.
        const DBRecord before = rec;
        // The capture date here equals the time given to the file, which is why moving that time
        // to kOct22 must show in CapDate too.
        ASSERT_EQ(Text(rec, PDBFcapdate), DateOf(kMay30));
        switch (c.change) {
        case NONE:
            break;
        case TOUCHED:
            SetTime(path, kOct22);
            break;
        case REPLACED:
            thumbt::WriteJpeg(path, 640, 480, 9);
            SetTime(path, kOct22);
            break;
        case GONE:
            std::remove(path.c_str());
            break;
        case NOT_A_PICTURE:
            // The unnamed stream closes at the end of this statement, so its bytes are on file
            // before SetTime runs. A later flush would move the time again.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a picture at all";
            SetTime(path, kOct22);
            break;
        case EMPTIED:
            std::ofstream(path, std::ios::binary | std::ios::trunc).close();
            SetTime(path, kOct22);
            break;
        }
        // Asked before the reread, because the reread brings the record in line with the file and
        // removes the difference.
        EXPECT_EQ(PfileFactsDiffer(rec), c.changed);
        EXPECT_EQ(PrereadChanged(&rec), c.changed);
        // After a reread a second look must find nothing new, or the record would be read again
        // each time. Rows without a reread pass here in any case.
        EXPECT_FALSE(PfileFactsDiffer(rec) && c.changed);
        EXPECT_EQ(Int(rec, PDBFxsize), c.width);
        EXPECT_EQ(Int(rec, PDBFysize) < 0, c.width < 0);
        EXPECT_EQ(Text(rec, PDBFformat) == "<none>", c.width < 0);
        EXPECT_EQ(Text(rec, PDBFcapdate), DateOf(c.date));
        struct stat st;
        if (c.changed && stat(path.c_str(), &st) == 0) {
            // The stored facts must match a fresh stat: 20 bytes for the text file, and a real 0
            // for the empty one, which Int tells from the -1 of a missing field.
            EXPECT_EQ(Int(rec, PDBFnbytes), (int)st.st_size);
            EXPECT_EQ(Int(rec, PDBFmodtime), (int)st.st_mtime);
        }
        if (!c.changed) {
            // Covers the deleted file as well: losing the file must not cost the record any of its
            // fields.
            EXPECT_TRUE(rec == before);
        }
        EXPECT_EQ(Text(rec, PDBFsubject), "Quay");
        EXPECT_EQ(Text(rec, PDBFtitle), "Boats at dusk");
        EXPECT_EQ(Text(rec, PDBFkeyword), "harbour");
        EXPECT_EQ(Text(rec, PDBFalbum), "Best");
        EXPECT_EQ(Text(rec, PDBFfile), "a.jpg");
        std::remove(path.c_str());
    }
}

// A catalogued picture with a whole GPS position, whose file another
// program changes: the record holds the position the file holds now, and
// none the file no longer holds.
TEST_F(RereadChanged, ThePositionFollowsItsFile)
{
    enum Change { GPS_REMOVED, REPLACED_WITHOUT_GPS, REPLACED_WITHOUT_ALTITUDE };
    const struct {
        const char* what;
        Change change;
        bool latLong; // Latitude and Longitude after
    } cases[] = {
        {"exiftool -gps:all=", GPS_REMOVED, false},
        {"replaced by a picture without GPS", REPLACED_WITHOUT_GPS, false},
        {"replaced by one with latitude and longitude only", REPLACED_WITHOUT_ALTITUDE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("g.jpg");
        thumbt::WriteJpeg(path, 100, 68, 1);
        Exiftool(path, FullPosition());
        // Set after exiftool, which rewrites the file and would otherwise leave its own time on
        // it.
        SetTime(path, kMay30);
        DBRecord rec(&PDBFInfo);
        PgrokFile(&rec, path.c_str());
        rec.SetField(PDBFtitle, "Summit");
        // Without these checks the zero counts below would also pass for fields that were never
        // read in the first place.
        ASSERT_EQ(PDBgetField(rec, PDBFaltitude).GetNV(), 1);
        ASSERT_EQ(PDBgetField(rec, PDBFbearing).GetNV(), 1);
        ASSERT_EQ(PDBgetField(rec, PDBFgmtdate).GetNV(), 1);
        if (c.change == GPS_REMOVED) {
            Exiftool(path, {"-gps:all="});
        } else {
            // The new picture is written without any position, so the row without altitude gets
            // latitude and longitude put back by exiftool.
            thumbt::WriteJpeg(path, 64, 48, 7);
            if (c.change == REPLACED_WITHOUT_ALTITUDE)
                Exiftool(path, kLatLong);
        }
        SetTime(path, kOct22);
        ASSERT_TRUE(PrereadChanged(&rec));
        for (PDBFieldID id : {PDBFlatitude, PDBFlongitude})
            EXPECT_EQ(PDBgetField(rec, id).GetNV(), c.latLong ? 1 : 0) << PDBFInfo.GetName(id);
        // None of the three changes leaves these tags in the file, so the old values must go even
        // where latitude and longitude stay.
        for (PDBFieldID id : {PDBFaltitude, PDBFbearing, PDBFgmtdate})
            EXPECT_EQ(PDBgetField(rec, id).GetNV(), 0) << PDBFInfo.GetName(id);
        EXPECT_EQ(Text(rec, PDBFtitle), "Summit");
        std::remove(path.c_str());
    }
}

} // namespace
