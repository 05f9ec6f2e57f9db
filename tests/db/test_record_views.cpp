// Views of stored records: handles borrowing every value from a block's
// slots, read as they are, made writable (widened or in place), changed,
// copied, rebound and dropped in any order. What each handle then reads
// is pinned by digests; the sanitizer build sees any value given back
// twice or never.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "dbase.h"
#include "dbblock.h"
#include "fnv1a.h"

namespace {

// Positions follow the order in which ViewTable adds its fields. Twelve spare fields come after
// Rating, so the table has 20 and its last position is 19.
enum { File, NBytes, HashVal, Subject, Keyword, Title, Width, Rating };

struct ViewTable : DBFieldInfo {
    ViewTable()
    {
        Field("File", DBDTstring, "File Name", 0x1900);
        Field("NBytes", DBDTint, "File Length", 0x1800);
        Field("HashVal", DBDTint, "File Hash", 0x1A00);
        Field("Subject", DBDTstring, "General Subject", 0xD00);
        Field("Keyword", DBDTstring, "Keyword", 0x501);
        Field("Title", DBDTstring, "Title", 0x400);
        Field("Width", DBDTfloat, "Width", 0x1);
        Field("Rating", DBDTunknown, "Any type", 0x1);
        for (int k = 0; k < 12; k++)
            Field(("Spare" + std::to_string(k)).c_str(), DBDTstring);
    }
};

const ViewTable table;

// A fixed generator: unsigned arithmetic wraps the same way everywhere, and the low 8 bits are
// dropped because they repeat soonest. Next gives 0 to n - 1 and needs n above 0. Each call moves
// the state on, so one call more or fewer shifts the later choices and with them the digests.
struct Steps {
    uint32_t state = 12345;
    int Next(int n)
    {
        state = state * 1103515245u + 12345u;
        return (int)((state >> 8) % (uint32_t)n);
    }
};

// A block of records whose slots take every stored form: single and
// packed texts, inline numbers, number arrays, trailing and leading
// unset slots, and a record using the last slot of its row.
struct StoredBlock {
    StoredBlock() : b(new DBRecordBlock)
    {
        b->Init();
        // Add writes as far as slot width - 1, so the width has to be set before the first row is
        // made.
        b->width = (int16_t)table.GetNFields();
    }
    DBFieldS* Add(Steps* s, int i)
    {
        DBFieldS* row = b->NewRecordB();
        if (!row)
            return nullptr;
        // Names repeat after seven rows, so rows 0 and 7 are both img0.jpg, while rows 4, 9, 14
        // and so on leave File unset.
        const std::string file = "img" + std::to_string(i % 7) + ".jpg";
        const char* one[1] = {file.c_str()};
        if (i % 5 != 4)
            row[File].SetOffsetArray(DBDTstring, 1, b->StrAlloc(one, 1));
        if (s->Next(2)) {
            row[NBytes].type = DBDTint;
            row[NBytes].count = 1;
            row[NBytes].val.i = 1000 + i;
        }
        const char* words[3] = {"beach", "ridge", "sunset"};
        // The three words are stored together and the count says how many belong to the field:
        // with 2 it reads beach and ridge.
        if (s->Next(3))
            row[Keyword].SetOffsetArray(DBDTstring, 1 + s->Next(3), b->StrAlloc(words, 3));
        if (s->Next(4) == 0) {
            // Room for three 4-byte numbers, matching the count given below.
            int32_t* v = static_cast<int32_t*>(b->Balloc(12));
            v[0] = i;
            v[1] = -i;
            v[2] = 7;
            row[Rating].SetOffsetArray(DBDTint, 3, v);
        }
        if (s->Next(3) == 0) {
            row[Width].type = DBDTfloat;
            row[Width].count = 1;
            row[Width].val.f = 0.25f * (float)i;
        }
        if (i % 6 == 0) {
            const char* last[1] = {"far"};
            row[b->width - 1].SetOffsetArray(DBDTstring, 1, b->StrAlloc(last, 1));
        }
        return row;
    }
    // Owns the memory that the rows and views point into, so it must outlive both.
    std::unique_ptr<DBRecordBlock> b;
};

void describe(const DBRecord& r, std::ostringstream* out)
{
    *out << r.GetNAlloc() << ' ' << r.GetNAssigned() << ' ' << r.AnyAssigned() << ' '
         << r.ReadOnly() << ' ' << r.IsLinked() << ' ' << r.HashIndex() << ':';
    int n = 0;
    // Sets n to the length of the array, which may stop at the last value, so the loop goes by n
    // and not by the table's size.
    const DBField* f = r.StoredFields(&n);
    for (int i = 0; i < n; i++)
        if (f[i].GetNV())
            *out << ' ' << i << '/' << f[i].GetDT() << '/' << f[i].GetNV();
    *out << '|';
    r.Write(out, '\t');
}

void step(DBRecord* h, int n, const DBFieldS* const* rows, int nrows, int width, Steps* s,
          std::ostringstream* log)
{
    // Both may name the same handle, so a record is also copied from, linked to, taken from and
    // united with itself.
    const int a = s->Next(n), b = s->Next(n);
    DBRecord& r = h[a];
    const int op = s->Next(14);
    *log << op << ' ' << a << ' ' << b << ' ';
    switch (op) {
    case 0: case 1: *log << r.Pseudo(&table, rows[s->Next(nrows)], width); break;
    case 2: *log << r.SetReadOnly(s->Next(3) == 0); break;
    case 3: *log << r.SetField(Title, s->Next(2) ? "Sunset" : "dune"); break;
    case 4: *log << r.SetField(Keyword, "sunset"); break;
    case 5: r.ClearField(s->Next(width)); break;
    case 6: r = h[b]; break;
    case 7: r.Link(&h[b]); break;
    case 8: r.Take(&h[b]); break;
    case 9: *log << r.SetField(Rating, s->Next(9)); break;
    case 10: *log << (r == h[b]) << (h[b] == r) << r.Compare(h[b]); break;
    case 11: {
        // Changing this short-lived copy must not touch h[b], which is described again below.
        DBRecord copy(h[b]);
        *log << copy.SetField(Subject, "held");
        describe(copy, log);
        break;
    }
    case 12: r |= h[b]; break;
    default: r.Init(); break;
    }
    describe(r, log);
    describe(h[b], log);
}

uint64_t runViews(uint32_t seed, int handles, int steps)
{
    Steps s;
    s.state = seed;
    StoredBlock block;
    const int nrows = 24;
    const DBFieldS* rows[nrows];
    for (int i = 0; i < nrows; i++) {
        // Zero is none of the pinned digests, so a block that gives out no row fails the test.
        rows[i] = block.Add(&s, i);
        if (!rows[i])
            return 0;
    }
    const int width = block.b->width;
    // Declared after block, so the views are destroyed before the memory they borrow. At most 12
    // handles fit.
    DBRecord h[12];
    std::ostringstream log;
    for (int i = 0; i < handles; i++) {
        log << h[i].Pseudo(&table, rows[i % nrows], width);
        describe(h[i], &log);
    }
    uint64_t digest = fnv1a(log.str().data(), log.str().size());
    for (int k = 0; k < steps; k++) {
        log.str(std::string());
        step(h, handles, rows, nrows, width, &s, &log);
        for (int i = 0; i < handles; i++)
            describe(h[i], &log);
        const std::string text = log.str();
        // The digest so far is the starting value for the next step, so a difference at one step
        // carries on to the end.
        digest = fnv1a(text.data(), text.size(), digest);
    }
    return digest;
}

TEST(RecordViews, ScriptedViewsReadTheSame)
{
    const struct {
        uint32_t seed;
        int handles, steps;
        uint64_t digest;
    } cases[] = {
        {1, 2, 300, 0xcb86b96b0a986fa2u},
        {2, 5, 1200, 0x49ecf13b239d849au},
        {3, 12, 3000, 0x9f5129aeba22f840u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runViews(c.seed, c.handles, c.steps), c.digest) << "seed " << c.seed;
}

// The forms a view takes of its slots, each read alone.
TEST(RecordViews, EachSlotLayoutReads)
{
    DBRecordBlock* raw = new DBRecordBlock;
    std::unique_ptr<DBRecordBlock> b(raw);
    b->Init();
    b->width = 20;
    const char* one[1] = {"only.jpg"};
    // The empty text in the middle must keep its place, or c would be read as the second value.
    const char* three[3] = {"a", "", "c"};
    struct Layout {
        const char* what;
        // Slot numbers to fill, with -1 for none.
        int text, packed, number, last;
    } layouts[] = {
        {"nothing set", -1, -1, -1, -1},
        {"first slot only", 0, -1, -1, -1},
        {"leading unset", -1, 4, -1, -1},
        {"last slot", 0, -1, 1, 19},
        {"numbers only", -1, -1, 2, -1},
    };
    std::ostringstream log;
    for (const Layout& l : layouts) {
        DBFieldS* row = b->NewRecordB();
        ASSERT_NE(row, nullptr) << l.what;
        if (l.text >= 0)
            row[l.text].SetOffsetArray(DBDTstring, 1, b->StrAlloc(one, 1));
        if (l.packed >= 0)
            row[l.packed].SetOffsetArray(DBDTstring, 3, b->StrAlloc(three, 3));
        if (l.number >= 0) {
            row[l.number].type = DBDTint;
            row[l.number].count = 1;
            row[l.number].val.i = -5;
        }
        if (l.last >= 0)
            row[l.last].SetOffsetArray(DBDTstring, 1, b->StrAlloc(one, 1));
        // The same row is viewed at its own width, at 3, which ends before slots 4 and 19, and at
        // 200, more than the row has. What Pseudo returns goes into the digest too.
        for (int width : {20, 3, 200}) {
            DBRecord v;
            log << l.what << ' ' << width << ' ' << v.Pseudo(&table, row, width) << ' ';
            describe(v, &log);
            log << '\n';
        }
    }
    // The log is printed on failure, since the digest alone does not tell which layout or width
    // reads differently.
    EXPECT_EQ(fnv1a(log.str().data(), log.str().size()), 0xa8fc8ff2ec345d13u) << log.str();
}

} // namespace
