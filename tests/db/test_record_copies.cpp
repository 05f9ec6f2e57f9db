// Records that share their values with copies, changed in every way while
// the copies are held, linked, taken, dropped and copied again: what each
// handle then reads, pinned by digests. A change to how copies hold their
// values must leave every digest as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "dbase.h"
#include "fnv1a.h"
#include "support/msgcapture.h"

namespace {

enum { File, NBytes, HashVal, Subject, Keyword, CapDate, Title, Rating, Album, Width };

// A catalog-like table, and the same names in another order with one
// more, as an outside record list has them.
struct WideTable : DBFieldInfo {
    WideTable()
    {
        Field("File", DBDTstring, "File Name", 0x1900);
        Field("NBytes", DBDTint, "File Length", 0x1800);
        Field("HashVal", DBDTint, "File Hash", 0x1A00);
        Field("Subject", DBDTstring, "General Subject", 0xD00);
        Field("Keyword", DBDTstring, "Keyword", 0x501);
        Field("CapDate", DBDTstring, "Capture Date", 0x100);
        Field("Title", DBDTstring, "Title", 0x400);
        Field("Rating", DBDTunknown, "Any type", 0x1);
        Field("Album", DBDTstring, "Album", 0x401);
        Field("Width", DBDTfloat, "Width", 0x1);
        // Unset in every record: most of a catalog's table is.
        for (int k = 0; k < 30; k++)
            Field(("Spare" + std::to_string(k)).c_str(), DBDTstring);
    }
};

struct OtherTable : DBFieldInfo {
    OtherTable()
    {
        Field("Title", DBDTstring);
        Field("Keyword", DBDTstring, nullptr, 0x1);
        Field("File", DBDTstring, nullptr, 0x1000);
        Field("HashVal", DBDTint, nullptr, 0x1000);
        Field("NBytes", DBDTint, nullptr, 0x1000);
        Field("Rating", DBDTint);
        Field("Extra", DBDTfloat);
    }
};

const WideTable wideTable;
const OtherTable otherTable;
const DBFieldInfo& wide = wideTable;
const DBFieldInfo& other = otherTable;

// The same numbers on every platform.
struct Steps {
    uint32_t state = 12345;
    int Next(int n)
    {
        state = state * 1103515245u + 12345u;
        return (int)((state >> 8) % (uint32_t)n);
    }
};

const char* const kWords[] = {"sunset", "beach", "Sunset", "ridge", "a b", "", "x;y;z",
                              "q\"uote", "tab\there", "dune"};

const char* word(Steps* s) { return kWords[s->Next(10)]; }

void fillRecord(DBRecord* r, Steps* s, int i)
{
    const std::string file = "img" + std::to_string(i) + ".jpg";
    r->SetField(File, file.c_str());
    r->SetField(NBytes, 1000 + i);
    r->SetField(HashVal, 77 * i);
    if (s->Next(2))
        r->SetField(Subject, word(s));
    if (s->Next(3))
        r->SetText(Keyword, "beach;ridge;sunset", ';');
    if (s->Next(2))
        r->SetField(Title, word(s));
    if (s->Next(2))
        r->SetField(Width, 0.5f * (float)i);
    const float widths[3] = {1.5f, 2.0f, -3.25f};
    if (s->Next(4) == 0)
        r->SetField(Width, widths, 3);
}

// One handle's state as its reader sees it.
void describe(const DBRecord& r, std::ostringstream* out)
{
    *out << (r.GetFieldInfo() == &wide ? 'w' : r.GetFieldInfo() == &other ? 'o' : '-')
         << r.GetNAlloc() << ' ' << r.GetNAssigned() << ' ' << r.ReadOnly() << ' '
         << r.IsLinked() << ' ' << r.HashIndex() << ':';
    for (int i = 0; i < r.GetNAlloc(); i++) {
        const DBField* f = r.GetField(i);
        if (f)
            *out << ' ' << i << '/' << f->GetDT() << '/' << f->GetNV();
    }
    *out << '|';
    r.Write(out, '\t');
}

// A step of the script on handles h[a] and h[b].
void step(DBRecord* h, int n, Steps* s, std::ostringstream* log)
{
    const int a = s->Next(n), b = s->Next(n);
    DBRecord& r = h[a];
    const int op = s->Next(22);
    *log << op << ' ' << a << ' ' << b << ' ';
    switch (op) {
    case 0: case 1: case 2: r = h[b]; break;
    case 3: r.SetField(Title, word(s)); break;
    case 4: r.SetField(Subject, word(s)); break;
    case 5: {
        DBField next(r[Keyword]);
        DBField given;
        given.Set(word(s));
        next |= given;
        next.SortArray();
        r.SetField(Keyword, next);
        break;
    }
    case 6: r.ClearField(s->Next(12)); break;
    case 7: r.SetField(Rating, s->Next(5)); break;
    case 8: r.SetText(Album, "one;two", ';'); break;
    case 9: *log << r.SetReadOnly(s->Next(2) == 0); break;
    case 10: r.Link(&h[b]); break;
    case 11: r.Take(&h[b]); break;
    case 12: r &= h[b]; break;
    case 13: r |= h[b]; break;
    case 14: *log << r.FillFrom(h[b]); break;
    case 15: {
        DBRecord copy(h[b]); // a copy held only for this step
        r.SetField(Title, "held");
        describe(copy, log);
        break;
    }
    case 16: r.SetField(Keyword, r[Keyword]); break; // a field of its own
    case 17: r.SetField(Width, 2.5f); break;
    case 18:
        r.Init(s->Next(3) ? &wide : &other, false);
        fillRecord(&r, s, s->Next(50));
        break;
    case 19: r.Clear(); break;
    case 20: *log << (r == h[b]) << r.Compare(h[b]); break;
    default: r.Init(); break;
    }
    describe(r, log);
    describe(h[b], log);
}

uint64_t runScript(uint32_t seed, int handles, int steps)
{
    Steps s;
    s.state = seed;
    DBRecord h[16];
    for (int i = 0; i < handles; i++) {
        h[i].Init(i % 5 == 4 ? &other : &wide, false);
        fillRecord(&h[i], &s, i);
    }
    bvtest::MessageCapture messages;
    std::ostringstream log;
    uint64_t digest = FNV1A_BASIS;
    for (int k = 0; k < steps; k++) {
        step(h, handles, &s, &log);
        // What a step reports is part of its result (not where from).
        for (const bvtest::Message& m : messages.All())
            log << '!' << m.cls << m.text;
        messages.Clear();
        // Every handle again: a change must show in linked handles only.
        for (int i = 0; i < handles; i++)
            describe(h[i], &log);
        const std::string text = log.str();
        digest = fnv1a(text.data(), text.size(), digest);
        log.str(std::string());
    }
    return digest;
}

TEST(RecordCopies, ScriptedChangesReadTheSame)
{
    const struct {
        uint32_t seed;
        int handles, steps;
        uint64_t digest;
    } cases[] = {
        {1, 3, 400, 0xfb374e088bef1b29u},
        {2, 6, 1500, 0x7c05c20ad46b45a5u},
        {3, 16, 3000, 0x1f8703a691b93fdeu},
        {4, 16, 3000, 0x7089993f0b6d0076u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runScript(c.seed, c.handles, c.steps), c.digest) << "seed " << c.seed;
}

// A list copied as a change keeps it (the undo side), every record of the
// list then changed, copied back, changed again: each list reads as pinned.
uint64_t listDigest(const DBRecordList& list)
{
    std::ostringstream text;
    for (int i = 0; i < list.GetSize(); i++)
        describe(list[i], &text);
    const std::string bytes = text.str();
    return fnv1a(bytes.data(), bytes.size());
}

TEST(RecordCopies, ListCopiesKeepTheirValuesThroughChanges)
{
    Steps s;
    DBRecordList shown(&wide, 200);
    for (int i = 0; i < shown.GetSize(); i++)
        fillRecord(&shown[i], &s, i);
    DBRecordList stored(&wide, 0);
    stored = shown;
    for (int i = 0; i < stored.GetSize(); i++)
        stored[i].SetReadOnly(true);
    const uint64_t before = listDigest(shown);
    DBRecordList kept(&wide, 0);
    kept = shown;
    for (int i = 0; i < shown.GetSize(); i += 2)
        shown[i].SetField(Title, "Sunset");
    for (int i = 1; i < shown.GetSize(); i += 3) {
        DBField next(shown[i][Keyword]);
        DBField given("sunset");
        next |= given;
        next.SortArray();
        shown[i].SetField(Keyword, next);
    }
    const uint64_t changed = listDigest(shown);
    EXPECT_EQ(listDigest(kept), before);
    // The changed records become the stored ones, as a recorded change
    // makes them, then a second change on top.
    DBRecordList added(&wide, 0);
    added = shown;
    for (int i = 0; i < shown.GetSize(); i += 4)
        shown[i].SetField(Title, "Dawn");
    const uint64_t twice = listDigest(shown);
    EXPECT_EQ(listDigest(added), changed);
    // Undo: the kept copy shown again; redo: the added one.
    shown = kept;
    EXPECT_EQ(listDigest(shown), before);
    shown = added;
    EXPECT_EQ(listDigest(shown), changed);
    kept.Resize(0);
    added.Resize(0);
    EXPECT_EQ(listDigest(shown), changed);
    const struct {
        const char* what;
        uint64_t got, expect;
    } pinned[] = {
        {"before", before, 0x6d3d05e3f437af11u},
        {"changed", changed, 0x7222724c5d732882u},
        {"twice", twice, 0xb1561d534ece7b32u},
        {"stored", listDigest(stored), 0xe781a4ffc74621b9u},
    };
    for (const auto& p : pinned)
        EXPECT_EQ(p.got, p.expect) << p.what;
}

} // namespace
