// A record whose file another program changed: a stat tells it, and the
// facts are read again from the file, the record's own fields kept.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/stat.h>

#include "picache.h"
#include "support/filetimes.h"
#include "test_thumb_util.h"

namespace {

using bvtest::kMay30;
using bvtest::kOct22;

void SetTime(const std::string& path, time_t t)
{
    ASSERT_TRUE(bvtest::SetFileTime(path, t)) << path;
}

std::string Text(const DBRecord& r, PDBFieldID id)
{
    const DBField& f = PDBgetField(r, id);
    return f.GetNV() > 0 ? f.GetString(0) : "<none>";
}

int Int(const DBRecord& r, PDBFieldID id)
{
    const DBField& f = PDBgetField(r, id);
    return f.GetNV() > 0 ? f.GetInt(0) : -1;
}

std::string DateOf(time_t t) { return bvtest::LocalDateText(t); }

class RereadChanged : public thumbt::ThumbTest {
protected:
    // A catalogued picture: read from its file, then given own fields.
    DBRecord Catalogued(const std::string& path)
    {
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
    enum Change { NONE, TOUCHED, REPLACED, GONE, NOT_A_PICTURE };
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
        {"replaced by bytes no reader takes", NOT_A_PICTURE, false, 100, kMay30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("a.jpg");
        DBRecord rec = Catalogued(path);
        const DBRecord before = rec;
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
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a picture at all";
            break;
        }
        EXPECT_EQ(PfileFactsDiffer(rec), c.changed || c.change == NOT_A_PICTURE);
        EXPECT_EQ(PrereadChanged(&rec), c.changed);
        EXPECT_FALSE(PfileFactsDiffer(rec) && c.changed);
        EXPECT_EQ(Int(rec, PDBFxsize), c.width);
        EXPECT_EQ(Text(rec, PDBFcapdate), DateOf(c.date));
        struct stat st;
        if (c.changed && stat(path.c_str(), &st) == 0) {
            EXPECT_EQ(Int(rec, PDBFnbytes), (int)st.st_size);
            EXPECT_EQ(Int(rec, PDBFmodtime), (int)st.st_mtime);
        }
        if (!c.changed) {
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

} // namespace
