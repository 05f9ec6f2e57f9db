/*
 * Checks a PContextState, which keeps a displayed record list together with its selection, its
 * links to catalog copies, its sets of subjects, owners, albums and keywords, and a timeline, and
 * checks the snapshots that undo and redo changes to it. The tests build their states locally and
 * mostly fill rdisp with numbered records, so an expected row or value can be worked out from the
 * number. Cataloguing is tested by giving the same records to one state at once and to another in
 * hundreds, then comparing the two. Links pair rows of rdisp with entries of rcommon, so tests
 * that copy, repair or restore a state look at where the links point afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pcontextstate.h"
#include "support/msgcapture.h"

namespace {

// The fields depend on n and subject alone, so a second call with the same arguments gives an
// equal record, which the FindI checks rely on. photo(3) is img3.jpg with 1003 bytes and hash
// value 232. A null subject leaves that field unassigned.
DBRecord photo(int n, const char* subject = "beach")
{
    DBRecord r(&PDBFInfo);
    const std::string name = "img" + std::to_string(n) + ".jpg";
    r.SetField(PDBFfile, name.c_str());
    r.SetField(PDBFnbytes, 1000 + n);
    r.SetField(PDBFhashval, 77 * n + 1);
    if (subject)
        r.SetField(PDBFsubject, subject);
    return r;
}

// Appends to whatever is already displayed. On an empty list with first at 0, row k holds
// photo(k).
void show(PContextState* s, int n, int first = 0)
{
    for (int k = 0; k < n; k++)
        s->rdisp.NewRecord() = photo(first + k);
}

// Gives displayed record i a catalog record (a read-only copy).
void link_common(PContextState* s, int i)
{
    // rcommon and rdisp_link grow in step: link j names the displayed row whose catalog copy is
    // rcommon[j]. Adding to one without the other would break that pairing.
    DBRecord& c = s->rcommon.NewRecord();
    c = s->rdisp[i];
    c.SetReadOnly(true);
    s->rdisp_link.NewRecord().Link(&s->rdisp[i]);
}

TEST(ContextState, Selection)
{
    PContextState s;
    // With no records there is nothing to select, and the call says so by returning false.
    EXPECT_FALSE(s.SelectAll());
    show(&s, 10);
    EXPECT_TRUE(s.Select(5, true));
    EXPECT_EQ(s.TotalSelected(), 1);
    EXPECT_TRUE(s.IsSelected(5));
    EXPECT_FALSE(s.IsSelected(4));
    // Ten records have rows 0 to 9, so row 10 is refused and must not read as selected afterwards.
    EXPECT_FALSE(s.Select(10, true));
    EXPECT_FALSE(s.IsSelected(10));
    int i = 0;
    EXPECT_TRUE(s.NextSelected(&i));
    EXPECT_EQ(i, 5);
    // The search includes the starting row: from 0 it stops at 5, while from 6 it finds nothing
    // and leaves i at the list size, 10. A start beyond the end, such as 12, is brought back to 10
    // too.
    i = 6;
    EXPECT_FALSE(s.NextSelected(&i));
    EXPECT_EQ(i, 10);
    i = 12;
    EXPECT_FALSE(s.NextSelected(&i));
    EXPECT_EQ(i, 10);
    EXPECT_FALSE(s.NextSelected(nullptr));
    s.SelectInverse();
    EXPECT_EQ(s.TotalSelected(), 9);
    s.SelectNone();
    EXPECT_EQ(s.TotalSelected(), 0);
    // Inverting an empty selection must give exactly the ten rows of the list.
    s.SelectInverse();
    EXPECT_EQ(s.TotalSelected(), 10);
}

TEST(ContextState, CatalogFillsSets)
{
    PContextState s;
    DBRecord r[2] = {photo(1, "beach"), photo(2, "city")};
    r[0].SetField(PDBFcapdate, "2020:05:01 10:00:00");
    const char* keys[] = {"sea", "sun"};
    r[0].SetField(PDBFkeyword, keys, 2);
    r[1].SetField(PDBFowner, "ann");
    r[1].SetField(PDBFalbum, "trips");
    s.Catalog(r, 2);
    EXPECT_EQ(s.subjects.GetSize(), 2);
    EXPECT_EQ(s.keywords.GetSize(), 2);
    EXPECT_TRUE(s.owners.InSet("ann"));
    EXPECT_TRUE(s.albums.InSet("trips"));
    ASSERT_NE(s.timeline.FirstEvent(), nullptr);
    // Only r[0] has a capture date, so the first event must carry its subject.
    EXPECT_STREQ(s.timeline.FirstEvent()->GetSubject(), "beach");
    s.ClearSets();
    EXPECT_EQ(s.subjects.GetSize(), 0);
    EXPECT_EQ(s.keywords.GetSize(), 0);
}

// The events of a timeline, one line each.
std::string events(PContextState* s)
{
    // One text for the whole timeline lets a single comparison cover the subjects, the dates and
    // the order of events.
    std::string all;
    for (PTimeLink* l = s->timeline.FirstEvent(); l; l = l->NextEvent())
        all += std::string(l->GetSubject()) + " " + l->GetBeginDate() + " " + l->GetEndDate() + "\n";
    return all;
}

// A long list catalogued at once gives the events and sets that the same
// records give a hundred at a time: dates out of order, across days,
// missing, malformed or out of range, subjects missing or repeated.
TEST(ContextState, CatalogOfManyRecordsIsTheSumOfSmallOnes)
{
    const int n = 12000;
    const char* subjects[] = {"beach", "city", "garden", "work", "beach"};
    std::vector<DBRecord> r;
    for (int k = 0; k < n; k++) {
        // The subject changes after 30 records, and since "beach" stands both last and first in
        // the cycle, records 120 to 179 form one run of it across the wrap, apart from those
        // without a subject.
        r.push_back(photo(k, k % 97 == 5 ? nullptr : subjects[(k / 30) % 5]));
        char date[40];
        // The day moves on after about 13 records, but the hour jumps by 13 modulo 24, so times
        // within a day come out of order: records 0, 1 and 2 get hours 0, 13 and 2.
        const int day = 1 + (k * 7 / 90) % 28, hour = (k * 13) % 24, minute = (k * 17) % 60;
        std::snprintf(date, sizeof date, "20%02d:%02d:%02d %02d:%02d:%02d", 10 + (k / 3000) % 10,
                      1 + (k / 400) % 12, day, hour, minute, k % 60);
        // Record 3 gets month 13, record 4 a text that is no date, and record 2 falls through all
        // three tests and keeps no date.
        if (k % 101 == 3)
            r.back().SetField(PDBFcapdate, "2020:13:01 10:00:00");
        else if (k % 103 == 4)
            r.back().SetField(PDBFcapdate, "garbage");
        else if (k % 89 != 2)
            r.back().SetField(PDBFcapdate, date);
        if (k % 11 == 0)
            r.back().SetField(PDBFowner, k % 2 ? "ann" : "bob");
    }
    r.push_back(DBRecord(&PDBFInfo)); // nothing assigned
    PContextState whole, pieces;
    whole.Catalog(r.data(), (int)r.size());
    // The list has 12001 records, so the last piece starts at 12000 and holds one; the minimum
    // keeps the count inside the vector.
    for (size_t at = 0; at < r.size(); at += 100)
        pieces.Catalog(&r[at], (int)std::min<size_t>(100, r.size() - at));
    EXPECT_EQ(events(&whole), events(&pieces));
    // Two empty timelines would also compare equal, so the text must have a substantial length as
    // well.
    EXPECT_GT(events(&whole).size(), 1000u);
    EXPECT_EQ(whole.subjects.GetSize(), pieces.subjects.GetSize());
    EXPECT_EQ(whole.owners.GetSize(), 2);
}

// A long list holding records of two tables, their fields in other
// places (a folder's records beside a catalog's): each record's date is
// read where its own table keeps it, on the helper threads as on one.
TEST(ContextState, CatalogOfManyRecordsReadsEachTablesOwnPlaces)
{
    DBFieldInfo reversed;
    // Adding the fields from the last ID down to 0 gives a table with the same fields in mirrored
    // places.
    for (int id = PDBFInfo.GetNFields(); id-- > 0;)
        reversed.Field(PDBFInfo.GetName(id), PDBFInfo.GetDetails(id));
    // If the capture date had the same ID in both tables, reading it through the wrong table would
    // go unnoticed.
    ASSERT_NE(reversed.XlateID(&PDBFInfo, PDBFcapdate), PDBFcapdate);
    const int n = 10000;
    std::vector<DBRecord> r;
    for (int k = 0; k < n; k++) {
        // The tables alternate in runs of 700, a multiple of 100, so a piece of 100 holds records
        // of one table while the whole list mixes both.
        const bool other = (k / 700) % 2 == 1;
        DBRecord rec(other ? &reversed : &PDBFInfo);
        const DBFieldInfo* t = rec.GetFieldInfo();
        char date[40];
        std::snprintf(date, sizeof date, "20%02d:%02d:%02d 12:00:00", 10 + k % 9, 1 + k % 12,
                      1 + k % 28);
        rec.SetField(t->XlateID(&PDBFInfo, PDBFsubject), other ? "city" : "beach");
        rec.SetField(t->XlateID(&PDBFInfo, PDBFcapdate), date);
        // A decoy: capture years run from 2010 to 2018, so 1999 in an event would show that the
        // date was read from the wrong field.
        rec.SetField(t->XlateID(&PDBFInfo, PDBFgmtdate), "1999:01:01 00:00:00");
        r.push_back(rec);
    }
    PContextState whole, pieces;
    whole.Catalog(r.data(), n);
    for (int at = 0; at < n; at += 100)
        pieces.Catalog(&r[(size_t)at], std::min(100, n - at));
    const std::string all = events(&whole), small = events(&pieces);
    // Finds the first differing character and steps back to a line start, so a failure prints up
    // to 100 characters from there instead of two long timelines.
    const size_t differ = size_t(
        std::mismatch(all.begin(), all.end(), small.begin(), small.end()).first - all.begin());
    const size_t end = all.rfind('\n', differ);
    const size_t line = end == std::string::npos ? 0 : end + 1;
    EXPECT_TRUE(all == small) << "at once: " << all.substr(line, 100) << "\n"
                              << "in pieces: " << small.substr(line, 100);
    EXPECT_NE(all.find("city "), std::string::npos);
    EXPECT_EQ(all.find("1999"), std::string::npos) << "no date from the GMT field";
}

TEST(ContextState, LinksAndCopies)
{
    PContextState s;
    show(&s, 5);
    link_common(&s, 1);
    link_common(&s, 3);
    EXPECT_EQ(s.TotalCommon(), 2);
    // Row 0 exists but has no link, and row 9 lies outside the list; both give null.
    EXPECT_EQ(s.GetDBOrig(0), nullptr);
    ASSERT_NE(s.GetDBOrig(3), nullptr);
    EXPECT_TRUE(*s.GetDBOrig(3) == s.rdisp[3]);
    EXPECT_EQ(s.GetDBOrig(9), nullptr);
    ABitMap map;
    s.GetCommon(&map);
    EXPECT_EQ(map.SumTotal(true), 2u);
    EXPECT_TRUE(map.Check(1) && map.Check(3));
    // Goes the other way, from a link to its displayed row: the second link was made for row 3.
    EXPECT_EQ(s.FindL(s.rdisp_link[1]), 3);
    EXPECT_EQ(s.FindI(photo(4)), 4);
    EXPECT_EQ(s.FindI(photo(8)), -1);

    PContextState c(s);
    ASSERT_EQ(c.rdisp_link.GetSize(), 2);
    // The copy's links must point at the copy's own rows. Links still aimed at s would follow the
    // records of another state.
    EXPECT_TRUE(c.rdisp_link[0].IsLinked(&c.rdisp[1]));
    EXPECT_TRUE(c.rdisp_link[1].IsLinked(&c.rdisp[3]));
    EXPECT_FALSE(c.rdisp_link[1].IsLinked(&s.rdisp[3]));
    // Self-assignment, through a reference: clang warns of a plain c = c.
    const PContextState& itself = c;
    c = itself;
    EXPECT_EQ(c.rdisp.GetSize(), 5);
}

TEST(ContextState, FixLinksBySearch)
{
    bvtest::MessageCapture msgs;
    PContextState s;
    show(&s, 4);
    link_common(&s, 0);
    link_common(&s, 2);
    // This catalog record has an unset link and no equal among the displayed photos 0 to 3, so a
    // search cannot place it. FixLinks must drop it from both lists and keep the other two pairs
    // in order.
    DBRecord& lost = s.rcommon.NewRecord();
    lost = photo(9);
    s.rdisp_link.NewRecord();
    EXPECT_EQ(s.FixLinks(true), 2);
    EXPECT_TRUE(msgs.Contains(DMCwarning, "Lost DB link in FixLinks"));
    EXPECT_FALSE(msgs.Contains(DMCwarning, "Resorting"));
    ASSERT_EQ(s.rcommon.GetSize(), 2);
    ASSERT_EQ(s.rdisp_link.GetSize(), 2);
    EXPECT_TRUE(s.rdisp_link[1].IsLinked(&s.rdisp[2]));
    // An entry left unlinked is found again by equality.
    s.rdisp_link[0].Init();
    EXPECT_EQ(s.FixLinks(false), 1);
    EXPECT_TRUE(s.rdisp_link[0].IsLinked(&s.rdisp[0]));
}

TEST(ContextState, SortKeepsSelection)
{
    for (int n : {20, 20000}) {
        // With 3 only the picked rows are selected; with -1 the selection is inverted, so the
        // picks become the three gaps among n - 3 selected rows.
        for (int selected : {3, -1}) {
            PContextState s;
            // Filled from the highest number down, so the ascending sort has to reverse the whole
            // list.
            for (int k = n; k-- > 0;)
                s.rdisp.NewRecord() = photo(k);
            s.rdisp.SortOrder().Clear();
            s.rdisp.SortOrder().AddSort(PDBFnbytes);
            const int picks[3] = {0, n / 2, n - 1};  // nbytes 1000+n-1, ..., 1000
            for (int p : picks)
                s.Select(p, true);
            if (selected < 0)
                s.SelectInverse();
            s.SortDisplay();
            EXPECT_EQ(s.rdisp[0][PDBFnbytes].GetInt(0), 1000);
            EXPECT_EQ(s.rdisp[n - 1][PDBFnbytes].GetInt(0), 1000 + n - 1);
            const int want = selected < 0 ? n - 3 : 3;
            EXPECT_EQ(s.TotalSelected(), want) << n;
            for (int p : picks) {
                // Before the sort, row p held 1000 + n - 1 - p bytes; afterwards the row number is
                // the size less 1000. For n = 20 and p = 10 that is 1009 bytes in row 9.
                const int nb = 1000 + n - 1 - p;
                EXPECT_EQ(s.IsSelected(nb - 1000), selected > 0) << n << " " << p;
            }
        }
    }
}

TEST(ContextState, TransferFields)
{
    DBRecord dst = photo(1, "beach");
    DBRecord src = photo(1, "city");
    const char* a[] = {"a"};
    const char* ab[] = {"a", "b"};
    dst.SetField(PDBFkeyword, a, 1);
    src.SetField(PDBFkeyword, ab, 2);
    dst.SetField(PDBFcapdate, "2020:01:01 00:00:00");
    src.SetField(PDBFcapdate, "2021:01:01 00:00:00");
    src.SetField(PDBFowner, "ann");
    src.SetField(PDBFalbum, "trip");
    dst.SetField(PDBFalbum, "home");
    // Three rules meet here: keywords are united, the capture date is taken from the source, and
    // other fields are filled only where the destination has none, so owner arrives while subject
    // and album stay.
    EXPECT_TRUE(PContextState::TransferFields(&dst, src));
    EXPECT_EQ(dst[PDBFkeyword].GetNV(), 2);
    EXPECT_STREQ(dst[PDBFsubject].GetString(0), "beach");
    EXPECT_STREQ(dst[PDBFcapdate].GetString(0), "2021:01:01 00:00:00");
    EXPECT_STREQ(dst[PDBFowner].GetString(0), "ann");
    EXPECT_STREQ(dst[PDBFalbum].GetString(0), "home");
    // The first transfer left nothing more to take over, so a repeat reports no change.
    EXPECT_FALSE(PContextState::TransferFields(&dst, src));
    EXPECT_FALSE(PContextState::TransferFields(nullptr, src));
    EXPECT_FALSE(PContextState::TransferFields(&dst, DBRecord(&PDBFInfo)));

    // A destination table in its own order still gets the right fields.
    DBFieldInfo odd;
    // Fields get IDs 0, 1 and 2 in this order, so mine is indexed by plain numbers; the PDBF
    // constants fit src only.
    odd.Field("Owner", DBDTstring, "Owner");
    odd.Field("CapDate", DBDTstring, "Date");
    odd.Field("Keyword", DBDTstring, "Keys", DBF_ARRAY);
    DBRecord mine(&odd);
    mine.SetField(1, "2019:01:01 00:00:00");
    mine.SetField(2, a, 1);
    EXPECT_TRUE(PContextState::TransferFields(&mine, src));
    EXPECT_STREQ(mine[0].GetString(0), "ann");
    EXPECT_STREQ(mine[1].GetString(0), "2021:01:01 00:00:00");
    EXPECT_EQ(mine[2].GetNV(), 2);
}

// Merging keeps every value of a field that is not united or replaced,
// arrays included: the count and each value, not only the first.
TEST(ContextState, TransferFieldsKeepsFieldsNotUnited)
{
    DBRecord dst = photo(1, "beach");
    DBRecord src = photo(1, "city");
    const char* albums[] = {"home", "work", "family"};
    const char* other_albums[] = {"trip", "home"};
    const char* captions[] = {"one", "two"};
    const char* other_captions[] = {"three"};
    const int crop[] = {1, 2, 300, 400};
    const int other_crop[] = {5, 6, 7, 8};
    const int eyes[] = {10, 11, 12, 13, 20, 21, 22, 23};
    const int other_eyes[] = {9, 9, 9, 9};
    const int positions[] = {4, 7};
    const int other_positions[] = {1};
    // The destination has three albums against two and eight red-eye values against four, so
    // wrongly taking the source's count would show as well as taking its values.
    dst.SetField(PDBFalbum, albums, 3);
    src.SetField(PDBFalbum, other_albums, 2);
    dst.SetField(PDBFcaption, captions, 2);
    src.SetField(PDBFcaption, other_captions, 1);
    dst.SetField(PDBFcrop, crop, 4);
    src.SetField(PDBFcrop, other_crop, 4);
    dst.SetField(PDBFredeye, eyes, 8);
    src.SetField(PDBFredeye, other_eyes, 4);
    dst.SetField(PDBFposition, positions, 2);
    src.SetField(PDBFposition, other_positions, 1);
    dst.SetField(PDBFowner, "ann");
    src.SetField(PDBFowner, "bob");
    dst.SetField(PDBFtitle, "Sea");
    src.SetField(PDBFtitle, "Town");
    const char* keys[] = {"a", "b"};
    const char* other_keys[] = {"b", "c"};
    dst.SetField(PDBFkeyword, keys, 2);
    src.SetField(PDBFkeyword, other_keys, 2);
    const DBRecord before = dst;
    EXPECT_TRUE(PContextState::TransferFields(&dst, src));
    const int kept[] = {PDBFalbum, PDBFcaption, PDBFcrop,   PDBFredeye, PDBFposition,
                        PDBFowner, PDBFtitle,   PDBFsubject, PDBFfile,   PDBFnbytes};
    for (int id : kept) {
        SCOPED_TRACE(before.GetFieldName(id));
        const DBField& want = before[id];
        const DBField& got = dst[id];
        // The count is asserted first because the loop below reads got at the positions that want
        // has.
        ASSERT_EQ(got.GetNV(), want.GetNV());
        for (int k = 0; k < want.GetNV(); k++) {
            if (want.GetDT() == DBDTint) {
                EXPECT_EQ(got.GetInt(k), want.GetInt(k)) << k;
            } else {
                EXPECT_STREQ(got.GetString(k), want.GetString(k)) << k;
            }
        }
    }
    // The united field gains what it lacked, once.
    ASSERT_EQ(dst[PDBFkeyword].GetNV(), 3);
    EXPECT_STREQ(dst[PDBFkeyword].GetString(0), "a");
    EXPECT_STREQ(dst[PDBFkeyword].GetString(1), "b");
    EXPECT_STREQ(dst[PDBFkeyword].GetString(2), "c");
}

TEST(ContextState, SnapshotsRestore)
{
    // A full snapshot holds a state and the other reports null, yet both must undo and redo with
    // the same outcome.
    for (bool full : {true, false}) {
        PContextState s;
        show(&s, 3);
        DBChangeList change(&PDBFInfo, "Add");
        // The snapshot has to be taken before the record is added, since three rows are what the
        // undo must return to.
        change.SetSnapshot(new PCSnapshot(&s, full));
        EXPECT_EQ(static_cast<PCSnapshot*>(change.GetSnapshot())->GetState() != nullptr, full);
        DBRecord added = photo(7, "garden");
        change.added.NewRecord() = added;
        s.rdisp.NewRecord() = added;
        link_common(&s, 3);
        s.Catalog(&added, 1);
        ASSERT_TRUE(change.Restore(true));
        EXPECT_EQ(s.rdisp.GetSize(), 3) << full;
        EXPECT_EQ(s.FindI(added), -1);
        // Emptied so that finding "garden" after the redo proves that the redo put it back.
        s.ClearSets();
        ASSERT_TRUE(change.Restore(false));
        EXPECT_EQ(s.rdisp.GetSize(), 4) << full;
        EXPECT_TRUE(s.subjects.InSet("garden")) << full;
        EXPECT_EQ(s.TotalCommon(), 1) << full;
        ASSERT_NE(s.GetDBOrig(3), nullptr);
        static_cast<PCSnapshot*>(change.GetSnapshot())->ClearState();
        EXPECT_EQ(static_cast<PCSnapshot*>(change.GetSnapshot())->GetState(), nullptr);
        // With the state dropped, even the snapshot that began as full must still undo the
        // addition.
        ASSERT_TRUE(change.Restore(true));
        EXPECT_EQ(s.rdisp.GetSize(), 3);
        EXPECT_FALSE(PCSnapshot(nullptr, true).Restore(&change, true));
    }
}

TEST(ContextState, ClearRecordsPrivateTable)
{
    PContextState s;
    DBFieldInfo mine;
    mine.Field("File", DBDTstring, "File");
    s.ClearRecords(&mine, true);
    ASSERT_NE(s.PrivateFields(), nullptr);
    // The state keeps a table of its own rather than pointing at the caller's, and rdisp must use
    // that one.
    EXPECT_NE(s.PrivateFields(), &mine);
    EXPECT_EQ(s.rdisp.GetFieldInfo(), s.PrivateFields());
    s.rdisp.NewRecord().SetField(0, "x.jpg");
    PContextState c;
    c = s;
    // After assignment the records must refer to the table c holds, not to the one in s, which is
    // dropped below.
    EXPECT_EQ(c.rdisp.GetFieldInfo(), c.PrivateFields());
    EXPECT_STREQ(c.rdisp[0][0].GetString(0), "x.jpg");
    s.ClearRecords();
    EXPECT_EQ(s.PrivateFields(), nullptr);
    EXPECT_EQ(s.rdisp.GetFieldInfo(), &PDBFInfo);
}

} // namespace
