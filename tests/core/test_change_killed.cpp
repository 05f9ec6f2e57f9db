// A process recording changes on a catalog through the controller is
// killed at random moments. The catalog must open again after each kill
// (its lock taken over from the dead process), hold every record once,
// and show the changes as a prefix of those made: each change whole or
// absent, none after one that is missing. Made back to back, changes
// completed but not yet synced may go (the catalog syncs at every eighth
// checkpoint); the number lost is printed for the record. Made as a
// person makes them, with the program idle after each, none may go once
// the idle time has passed after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "dbhlink.h"
#include "palbums.h"
#include "prename.h"
#include "psetfield.h"
#include "support/idlehost.h"
#include "support/killed.h"
#include "support/controllerfixture.h"

namespace {

using bvtest::CoreControllerTest;

enum { NRECORDS = 10, ROUNDS = 50, MAX_CHANGES = 100000, IDLE_MS = 25 };

class ChangeKilled : public CoreControllerTest {
protected:
    // No toolkit timer: the child has no event loop, and back to back
    // changes leave no idle time.
    void SetUp() override
    {
        CoreControllerTest::SetUp();
        main->idleSync()->SetHost(&never);
    }
    // Change i sets the subject of record i % NRECORDS to "c<i>".
    static std::string Value(int i) { return "c" + std::to_string(i); }
    // The subject record k has after changes 1..p.
    static std::string After(int p, int k)
    {
        int last = p - ((p - k) % NRECORDS + NRECORDS) % NRECORDS;
        return last >= 1 ? Value(last) : "beach";
    }
    // Child: changes one by one, each reported once complete (i). Paced,
    // the program then idles for twice the idle time and reports that (-i).
    [[noreturn]] void ChangeUntilKilled(const std::string& path, int report, bool paced)
    {
        if (!main->OpenCatalog(path.c_str()) || ctx()->ReadOnly())
            _exit(2);
        Show(0, NRECORDS);
        for (int i = 1; i <= MAX_CHANGES; i++) {
            main->NewChange("Subject");
            main->ChangeRecord(i % NRECORDS).SetField(PDBFsubject, Value(i).c_str());
            if (main->CompleteChange() != 1)
                _exit(3);
            bvtest::ReportStep(report, i);
            if (!paced)
                continue;
            waiting.Idle(2 * IDLE_MS);
            if (main->idleSync()->State() != ISclean)
                _exit(5);
            bvtest::ReportStep(report, -i);
        }
        for (;;)
            pause();
    }
    // The subject of shown record k's catalog record.
    const char* Stored(int k)
    {
        const DBRecord* r = ctx()->GetDBOrig(k);
        return r ? (*r)[PDBFsubject].GetString(0) : nullptr;
    }
    // The number of changes the reopened catalog holds, or -1 when it is
    // not a prefix of those made.
    int ChangesFound()
    {
        int p = 0;
        for (int k = 0; k < NRECORDS; k++) {
            const char* s = Stored(k);
            int i = 0;
            if (s && std::sscanf(s, "c%d", &i) == 1 && i > p)
                p = i;
        }
        for (int k = 0; k < NRECORDS; k++) {
            const char* s = Stored(k);
            if (!s || After(p, k) != s)
                return -1;
        }
        return p;
    }
    // The catalog holds the changes of a killed child as a prefix of those
    // made; their number, or -1.
    int ReopenedChanges(const std::string& path)
    {
        msgs.Clear();
        if (!main->OpenCatalog(path.c_str())) {
            ADD_FAILURE() << msgs.Dump();
            return -1;
        }
        EXPECT_FALSE(ctx()->ReadOnly()) << msgs.Dump();
        EXPECT_EQ(ctx()->GetDB()->TotalRecords(), NRECORDS);
        Show(0, NRECORDS);
        EXPECT_EQ(ctx()->TotalCommon(), NRECORDS);
        const int found = ChangesFound();
        EXPECT_GE(found, 0) << "not a prefix of the changes made";
        main->CloseCatalog();
        return found;
    }

    bvtest::ScriptedIdleHost never;
    bvtest::WaitingIdleHost waiting;
};

TEST_F(ChangeKilled, EveryRoundReopensWithAPrefixOfTheChanges)
{
    const std::string base = Catalog("base"), path = Catalog("killed");
    OpenWith(base, NRECORDS);
    main->CloseCatalog();
    const std::string bytes = bvtest::ReadFile(base);
    const unsigned seed = bvtest::KillSeed();
    std::mt19937 rng(seed);
    int lostRounds = 0, lostChanges = 0, mostLost = 0, made = 0;
    for (int round = 0; round < ROUNDS; round++) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        ASSERT_TRUE(bvtest::WriteFile(path, bytes));
        const long delay = std::uniform_int_distribution<long>(0, 300000)(rng);
        const bvtest::KilledChild child =
            bvtest::RunKilled([&](int fd) { ChangeUntilKilled(path, fd, false); }, delay);
        ASSERT_TRUE(child.killed) << "status " << child.status;
        const int completed = child.done.empty() ? 0 : child.done.back();
        made += completed;

        const int found = ReopenedChanges(path);
        ASSERT_GE(found, 0);
        EXPECT_LE(found, completed + 1);  // the one under way when killed may be in
        const int lost = completed - found;
        EXPECT_LE(lost, 8) << "more than the changes since the last sync";
        if (lost > 0) {
            lostRounds++;
            lostChanges += lost;
            mostLost = std::max(mostLost, lost);
        }
    }
    std::printf("[ killed ] %d rounds, %d changes completed; %d rounds lost completed changes "
                "(%d in all, at most %d in a round)\n",
                ROUNDS, made, lostRounds, lostChanges, mostLost);
}

TEST_F(ChangeKilled, PacedChangesAreAllKeptOnceIdle)
{
    const std::string base = Catalog("base"), path = Catalog("paced");
    OpenWith(base, NRECORDS);
    main->CloseCatalog();
    const std::string bytes = bvtest::ReadFile(base);
    main->idleSync()->SetHost(&waiting);
    main->idleSync()->SetDelay(IDLE_MS);
    const unsigned seed = bvtest::KillSeed();
    std::mt19937 rng(seed);
    int made = 0, lostLast = 0;
    for (int round = 0; round < ROUNDS; round++) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        ASSERT_TRUE(bvtest::WriteFile(path, bytes));
        const long delay = std::uniform_int_distribution<long>(0, 600000)(rng);
        const bvtest::KilledChild child =
            bvtest::RunKilledAfter([&](int fd) { ChangeUntilKilled(path, fd, true); }, 1, delay);
        ASSERT_TRUE(child.killed) << "status " << child.status;
        int completed = 0, idled = 0;
        for (int step : child.done)
            (step > 0 ? completed : idled) = std::abs(step);
        made += completed;
        const int found = ReopenedChanges(path);
        ASSERT_GE(found, 0);
        EXPECT_GE(found, idled) << "a change was lost after the idle time passed";
        EXPECT_LE(found, completed + 1);  // the one under way when killed may be in
        lostLast += found < completed;
    }
    std::printf("[ killed ] paced: %d rounds, %d changes completed, none lost once its idle "
                "time passed; in %d rounds the kill came before the last change's idle sync "
                "and took that change\n",
                ROUNDS, made, lostLast);
}

} // namespace

namespace {

TEST_F(ChangeKilled, ClosedCatalogKeepsEveryChange)
{
    const std::string path = Catalog("closed");
    OpenWith(path, NRECORDS);
    for (int i = 1; i <= 12; i++) {
        main->NewChange("Subject");
        main->ChangeRecord(i % NRECORDS).SetField(PDBFsubject, Value(i).c_str());
        ASSERT_EQ(main->CompleteChange(), 1);
    }
    main->CloseCatalog();
    ASSERT_TRUE(main->OpenCatalog(path.c_str()));
    Show(0, NRECORDS);
    EXPECT_EQ(ChangesFound(), 12);
}

} // namespace

// ---- every kind of change, paced ----------------------------------------

namespace {

enum { KIND_RECORDS = 5, KIND_ROUNDS = 20 };

class KindKilled;

// One kind of change a person makes, made as change i (1, 2, ...) on a
// catalog of KIND_RECORDS records: make runs in the child, expect gives
// the text record k's field holds after changes 1..j.
struct ChangeKind {
    const char* name;
    void (KindKilled::*make)(int i);
    std::string (*expect)(int j, int k);
    PDBFieldID field;
    bool album;   // made in the shown album "Trip"
    bool shadow;  // lands in the shadow catalog: the records shown are
                  // not in the catalog
};

// The latest change of 1..j that was made on record k; 0 for none.
int LastOn(int j, int k)
{
    for (int m = j; m >= 1; m--)
        if (m % KIND_RECORDS == k)
            return m;
    return 0;
}

int CountOn(int j, int k)
{
    int n = 0;
    for (int m = 1; m <= j; m++)
        n += m % KIND_RECORDS == k;
    return n;
}

std::string Tagged(const char* tag, int m, const char* none)
{
    return m > 0 ? tag + std::to_string(m) : none;
}

std::string ExpectSubject(int j, int k) { return Tagged("c", LastOn(j, k), "beach"); }
std::string ExpectTitle(int j, int k) { return Tagged("t", LastOn(j, k), ""); }
std::string ExpectCaption(int j, int k) { return Tagged("cap", LastOn(j, k), ""); }
std::string ExpectShadow(int j, int k) { return Tagged("s", LastOn(j, k), "(none)"); }
std::string ExpectSaved(int j, int k) { return Tagged("h", LastOn(j, k), "(none)"); }

std::string ExpectKeywords(int j, int k)
{
    std::vector<std::string> words;
    for (int m = 1; m <= j; m++)
        if (m % KIND_RECORDS == k)
            words.push_back("k" + std::to_string(m));
    std::sort(words.begin(), words.end());
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : ",") + w;
    return text;
}

// Each change moves the album's last photo to the front.
std::string ExpectPosition(int j, int k) { return std::to_string((k + j) % KIND_RECORDS); }

// Turns are stored between -90 and 180; four clear the field again.
std::string ExpectOrient(int j, int k)
{
    static const char* const stored[4] = {"", "90", "180", "-90"};
    return stored[CountOn(j, k) % 4];
}

std::string ExpectCrop(int j, int k)
{
    const int m = LastOn(j, k);
    if (m == 0)
        return "";
    const std::string a = std::to_string(m), b = std::to_string(m + 10);
    return a + "," + a + "," + b + "," + b;
}

// Change j renames every image to "r<j>_" and its place, from 001.
std::string ExpectFileName(int j, int k)
{
    char number[16];
    std::snprintf(number, sizeof number, "%03d", k + 1);
    return j > 0 ? "r" + std::to_string(j) + "_" + number + ".jpg"
                 : "img" + std::to_string(k) + ".jpg";
}

// The field's values as one text; "(none)" for a missing record.
std::string FieldText(const DBRecord* r, PDBFieldID field)
{
    if (!r)
        return "(none)";
    const DBField& f = PDBgetField(*r, field);
    std::string text;
    for (int v = 0; v < f.GetNV(); v++)
        text += std::string(v ? "," : "") + (f.GetString(v) ? f.GetString(v) : "");
    return text;
}

void PrintTo(const ChangeKind& kind, std::ostream* out)
{
    *out << kind.name;
}

class KindKilled : public ChangeKilled, public testing::WithParamInterface<ChangeKind> {
public:
    // The kinds' changes (the table names them).
    void SetSubject(int i)
    {
        SelectOnly(i % KIND_RECORDS);
        setField(PDBFsubject, nullptr, nullptr, 0, "c" + std::to_string(i));
    }
    void AddKeyword(int i)
    {
        SelectOnly(i % KIND_RECORDS);
        setField(PDBFkeyword, nullptr, nullptr, 0, "k" + std::to_string(i));
    }
    // As the Info dialog edits a field of its record.
    void InfoEdit(int i) { Edit("Title", i % KIND_RECORDS, PDBFtitle, "t" + std::to_string(i)); }
    // The browser's drop of a dragged photo.
    void DragToFront(int)
    {
        SelectOnly(KIND_RECORDS - 1);
        main->SetPosition(0);
    }
    void SetPositionFront(int)
    {
        SelectOnly(KIND_RECORDS - 1);
        setPosition(0);
    }
    void Caption(int i)
    {
        SelectOnly(i % KIND_RECORDS);
        main->SetCaption(("cap" + std::to_string(i)).c_str());
    }
    void Reorient(int i)
    {
        SelectOnly(i % KIND_RECORDS);
        main->Reorient(PC_ROTATE_RIGHT);
    }
    // As a viewer edit of a displayed record stores its crop.
    void Crop(int i)
    {
        const int k = i % KIND_RECORDS;
        const int v[4] = {i, i, i + 10, i + 10};
        SelectOnly(k);
        main->NewChange("Crop");
        main->ChangeRecord(k).SetField(PDBFcrop, v, 4);
        main->CompleteChange();
    }
    void ShadowEdit(int i)
    {
        Edit("Subject", i % KIND_RECORDS, PDBFsubject, "s" + std::to_string(i));
    }
    void RenameSequence(int i)
    {
        ctx()->SelectAll();
        renameSequenceAs("r" + std::to_string(i) + "_");
    }
    // As a saved result outside the catalog is registered: its record
    // goes to the shadow catalog alone.
    void SavedResult(int i)
    {
        DBRecord r = Photo(KIND_RECORDS + i % KIND_RECORDS);
        r.SetField(PDBFlocation, photos.c_str());
        r.SetField(PDBFsubject, ("h" + std::to_string(i)).c_str());
        if (!ctx()->AddShadow(r))
            _exit(6);
    }

protected:
    void SetUp() override
    {
        ChangeKilled::SetUp();
        base = Catalog("base");
        path = Catalog("kind");
        shadowPath = dir.File("shadow.qvc");
        photos = dir.File("photos");
    }
    // The images of the catalog, files in a folder of their own (a rename
    // sequence renames them), records first .. first + n - 1.
    void ShowPhotos(int first, int n)
    {
        ctx()->Clear(nullptr);
        ctx()->SetSource(photos.c_str());
        for (int k = 0; k < n; k++) {
            DBRecord& r = ctx()->Display().NewRecord();
            r = Photo(first + k, ctx()->Display().GetFieldInfo());
            r.SetField(PDBFlocation, photos.c_str());
        }
        ctx()->Reconcile();
    }
    // The folder as the base catalog names it; no rename journal.
    void ResetPhotos()
    {
        std::remove((path + ".renaming").c_str());
        bvtest::RemoveTree(photos);
        ASSERT_EQ(mkdir(photos.c_str(), 0755), 0);
        for (int k = 0; k < KIND_RECORDS; k++)
            ASSERT_TRUE(bvtest::WriteFile(photos + "/img" + std::to_string(k) + ".jpg", "jpeg"));
    }
    // The catalog every round starts from: the records, in the album
    // "Trip" in their order.
    void MakeBase()
    {
        ResetPhotos();
        ASSERT_TRUE(main->OpenCatalog(base.c_str()));
        ShowPhotos(0, KIND_RECORDS);
        ctx()->SelectNone();
        ASSERT_EQ(ctx()->AddRecords(), KIND_RECORDS);
        ctx()->SelectAll();
        main->NewChange("Album");
        addAlbum("Trip");
        ASSERT_EQ(main->CompleteChange(), KIND_RECORDS);
        main->CloseCatalog();
        baseBytes = bvtest::ReadFile(base);
    }
    void SelectOnly(int i)
    {
        ctx()->SelectNone();
        ctx()->Select(i, true);
    }
    void Edit(const char* name, int k, PDBFieldID field, const std::string& value)
    {
        SelectOnly(k);
        main->NewChange(name);
        main->ChangeRecord(k).SetField(field, value.c_str());
        main->CompleteChange();
    }

    // Child: the program with the catalog and the shadow catalog open,
    // making changes as a person does (ChangeUntilKilled's steps).
    [[noreturn]] void MakeUntilKilled(const ChangeKind& kind, int report)
    {
        if (!main->OpenCatalog(path.c_str()) || ctx()->ReadOnly() ||
            !ctx()->ShadowDB(shadowPath.c_str()))
            _exit(2);
        ShowPhotos(kind.shadow ? KIND_RECORDS : 0, KIND_RECORDS);
        if (kind.album)
            ctx()->SetAlbumShown("Trip");
        for (int i = 1; i <= MAX_CHANGES; i++) {
            (this->*kind.make)(i);
            if (main->ChangePending())
                _exit(3);
            bvtest::ReportStep(report, i);
            // What the person did; whether the change reached the file is
            // for the parent to find.
            waiting.Idle(2 * IDLE_MS);
            bvtest::ReportStep(report, -i);
        }
        for (;;)
            pause();
    }
    // Record k's field as the reopened catalog (or shadow catalog) holds
    // it, record k being the one of size 1000 + k (shadow: + KIND_RECORDS).
    std::vector<std::string> Reopened(const ChangeKind& kind)
    {
        msgs.Clear();
        std::vector<std::string> texts;
        if (!main->OpenCatalog(path.c_str()) || !ctx()->ShadowDB(shadowPath.c_str())) {
            ADD_FAILURE() << msgs.Dump();
            return texts;
        }
        EXPECT_FALSE(ctx()->ReadOnly()) << msgs.Dump();
        EXPECT_EQ(ctx()->GetDB()->TotalRecords(), KIND_RECORDS);
        DBAccess* db = kind.shadow ? ctx()->GetShadow() : ctx()->GetDB();
        std::vector<DBRecord> all((size_t)db->TotalRecords());
        const int n = db->GetRecords(all.data(), (int)all.size(), 0);
        const int first = 1000 + (kind.shadow ? KIND_RECORDS : 0);
        for (int k = 0; k < KIND_RECORDS; k++) {
            const DBRecord* found = nullptr;
            int copies = 0;
            for (int r = 0; r < n; r++)
                if (PDBgetField(all[(size_t)r], PDBFnbytes).GetInt(0) == first + k) {
                    found = &all[(size_t)r];
                    copies++;
                }
            texts.push_back(copies > 1 ? "(twice)" : FieldText(found, kind.field));
        }
        ctx()->ShadowDB(nullptr);
        main->CloseCatalog();
        return texts;
    }
    static std::vector<std::string> Expected(const ChangeKind& kind, int j)
    {
        std::vector<std::string> texts;
        for (int k = 0; k < KIND_RECORDS; k++)
            texts.push_back(kind.expect(j, k));
        return texts;
    }
    static std::string Joined(const std::vector<std::string>& texts)
    {
        std::string s;
        for (const std::string& t : texts)
            s += "[" + t + "]";
        return s;
    }

    std::string base, path, shadowPath, baseBytes, photos;
};

TEST_P(KindKilled, PacedChangesAreKeptOnceIdle)
{
    const ChangeKind& kind = GetParam();
    MakeBase();
    main->idleSync()->SetHost(&waiting);
    main->idleSync()->SetDelay(IDLE_MS);
    const unsigned seed = bvtest::KillSeed();
    std::mt19937 rng(seed);
    int made = 0;
    for (int round = 0; round < KIND_ROUNDS; round++) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        ASSERT_TRUE(bvtest::WriteFile(path, baseBytes));
        ResetPhotos();
        std::remove(shadowPath.c_str());
        std::remove((shadowPath + ".journal").c_str());
        const long delay = std::uniform_int_distribution<long>(0, 300000)(rng);
        const bvtest::KilledChild child = bvtest::RunKilledAfter(
            [&](int fd) { MakeUntilKilled(kind, fd); }, 1, delay);
        ASSERT_TRUE(child.killed) << "status " << child.status;
        int completed = 0, idled = 0;
        for (int step : child.done)
            (step > 0 ? completed : idled) = std::abs(step);
        made += completed;
        const std::vector<std::string> found = Reopened(kind);
        bool kept = false;
        // The change under way when killed may be in.
        for (int j = idled; j <= completed + 1 && !kept; j++)
            kept = found == Expected(kind, j);
        EXPECT_TRUE(kept) << "found " << Joined(found) << ", after the last idle change "
                          << Joined(Expected(kind, idled)) << " (" << idled << " idled, "
                          << completed << " made)";
    }
    std::printf("[ killed ] %s: %d rounds, %d changes made\n", kind.name, KIND_ROUNDS, made);
}

const ChangeKind kKinds[] = {
    {"Set", &KindKilled::SetSubject, ExpectSubject, PDBFsubject, false, false},
    {"AddKeyword", &KindKilled::AddKeyword, ExpectKeywords, PDBFkeyword, false, false},
    {"InfoEdit", &KindKilled::InfoEdit, ExpectTitle, PDBFtitle, false, false},
    {"AlbumDrag", &KindKilled::DragToFront, ExpectPosition, PDBFposition, true, false},
    {"AlbumSetPosition", &KindKilled::SetPositionFront, ExpectPosition, PDBFposition, true, false},
    {"Caption", &KindKilled::Caption, ExpectCaption, PDBFcaption, true, false},
    {"Reorient", &KindKilled::Reorient, ExpectOrient, PDBForient, false, false},
    {"ViewerCrop", &KindKilled::Crop, ExpectCrop, PDBFcrop, false, false},
    {"RenameSequence", &KindKilled::RenameSequence, ExpectFileName, PDBFfile, false, false},
    {"OutsideTheCatalog", &KindKilled::ShadowEdit, ExpectShadow, PDBFsubject, false, true},
    {"SavedResult", &KindKilled::SavedResult, ExpectSaved, PDBFsubject, false, true},
};

INSTANTIATE_TEST_SUITE_P(EveryKind, KindKilled, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<ChangeKind>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
