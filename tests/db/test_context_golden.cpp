// Reconciling a folder view, pinned as text: the displayed records, the
// catalog record each one is linked to, what is left in the shadow
// catalog, and the messages, for a catalog holding duplicates, records
// differing in user fields only, names differing in case, and shadows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include <unistd.h>

#include "lumicorder.h"
#include "support/msgcapture.h"

namespace {

// A null subject or keywords leaves that field unset. Two images with the same n stand for the
// same contents whatever their names: n = 2 gives length 1002 and hash 155 for both img2.jpg and
// IMG2.JPG.
struct Image {
    const char* file;
    int n;             // identity: length 1000 + n, hash 77 n + 1
    const char* subject;
    const char* keywords; // ';'-separated
};

// Builds the record on the given table. The two numeric fields are set by position, so their PDBF
// IDs go through XlateID first; a raw PDBFnbytes could land in another field of a table laid out
// differently.
DBRecord image_record(const DBFieldInfo* table, const Image& im)
{
    DBRecord r(table);
    PDBsetText(&r, PDBFfile, im.file, ';');
    PDBsetText(&r, PDBFlocation, "/photos", ';');
    r.SetField(DBFieldID::XlateID(table, &PDBFInfo, PDBFnbytes), 1000 + im.n);
    r.SetField(DBFieldID::XlateID(table, &PDBFInfo, PDBFhashval), 77 * im.n + 1);
    // A null pointer must not reach PDBsetText as text. The skipped field shows in the dump as
    // nothing between its separators.
    if (im.subject)
        PDBsetText(&r, PDBFsubject, im.subject, ';');
    if (im.keywords)
        PDBsetText(&r, PDBFkeyword, im.keywords, ';');
    return r;
}

// One record as ';'-separated text without its line end, so that callers can put their own prefix
// and newline around it.
std::string text_of(const DBRecord& r)
{
    std::ostringstream out;
    r.Write(&out, ';');
    std::string s = out.str();
    // The empty test comes first because back() on an empty string is undefined.
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// Callback for ForEachBlock: data must be the std::string to append to. Records go out in the
// order the blocks hand them over, so the pinned texts fix that order too.
int dump_block(DBRecordList* block, void* data)
{
    std::string* out = static_cast<std::string*>(data);
    for (int k = 0; k < block->GetSize(); k++)
        *out += "  " + text_of((*block)[k]) + "\n";
    return block->GetSize();
}

// What reconciling gave when it was first pinned.
const char* const kFolder = R"(result 8
"img0.jpg";"/photos";1000;1;;;;;;;;;"beach";;;;;;;{"sea","sun"};;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img0.jpg";"/photos";1000;1;;;;;;;;;"beach";;;;;;;{"sea","sun"};;;;;;;;;;;;;;;;;;;;;;;;;
"IMG2.JPG";"/photos";1002;155;;;;;;;;;;;;;;;;"sun";;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img1.jpg";"/photos";1001;78;;;;;;;;;"city";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img1.jpg";"/photos";1001;78;;;;;;;;;"city";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
"img3.jpg";"/photos";1003;232;;;;;;;;;"zoo";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img3.jpg";"/photos";1003;232;;;;;;;;;"zoo";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
"img4.jpg";"/photos";1004;309;;;;;;;;;"park";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img4.jpg";"/photos";1004;309;;;;;;;;;"park";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
"img5.jpg";"/photos";1005;386;;;;;;;;;"beach";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- "Img5.JPG";"/photos";1005;386;;;;;;;;;"beach";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
"img6.jpg";"/photos";1006;463;;;;;;;;;"city";;;;;;;"night";;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img6.jpg";"/photos";1006;463;;;;;;;;;"city";;;;;;;"night";;;;;;;;;;;;;;;;;;;;;;;;;
"img7.jpg";"/photos";1007;540;;;;;;;;;;;;;;;;{"b","a","c"};;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img7.jpg";"/photos";1007;540;;;;;;;;;;;;;;;;{"a","b","c"};;;;;;;;;;;;;;;;;;;;;;;;;
"img8.jpg";"/photos";1008;617;;;;;;;;;"beach";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img8.jpg";"/photos";1008;617;;;;;;;;;"beach";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
"img40.jpg";"/photos";1040;3081;;;;;;;;;"shadowed";;;;;;;"x";;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img41.jpg";"/photos";1041;3158;;;;;;;;;"mine";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img42.jpg";"/photos";1042;3235;;;;;;;;;"case";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img50.jpg";"/photos";1050;3851;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img1.jpg";"/photos";1001;78;;;;;;;;;"other";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img9.jpg";"/photos";1009;694;;;;;;;;;"beach";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
common 8, shadow 3:
  "img40.jpg";"/photos";1040;3081;;;;;;;;;"shadowed";;;;;;;"x";;;;;;;;;;;;;;;;;;;;;;;;;
  "img41.jpg";"/photos";1041;3158;;;;;;;;;"shadowed";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  "IMG42.jpg";"/photos";1042;3235;;;;;;;;;"case";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
message 7 Duplicate image 'IMG2.JPG' ignored
message 7 Ignoring record w/o file name
)";

const char* const kUnique = R"(result 9
"img0.jpg";"/photos";1000;1;;;;;;;;;"beach";;;;;;;{"sea","sun"};;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img0.jpg";"/photos";1000;1;;;;;;;;;"beach";;;;;;;{"sea","sun"};;;;;;;;;;;;;;;;;;;;;;;;;
"IMG2.JPG";"/photos";1002;155;;;;;;;;;"beach";;;;;;;{"sun","sea"};;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img2.jpg";"/photos";1002;155;;;;;;;;;"beach";;;;;;;"sea";;;;;;;;;;;;;;;;;;;;;;;;;
"img1.jpg";"/photos";1001;78;;;;;;;;;"other";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img1.jpg";"/photos";1001;78;;;;;;;;;"city";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
"img3.jpg";"/photos";1003;232;;;;;;;;;"zoo";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img3.jpg";"/photos";1003;232;;;;;;;;;"zoo";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
"img4.jpg";"/photos";1004;309;;;;;;;;;"park";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img4.jpg";"/photos";1004;309;;;;;;;;;"garden";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
"img5.jpg";"/photos";1005;386;;;;;;;;;"beach";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- "Img5.JPG";"/photos";1005;386;;;;;;;;;"beach";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
"img6.jpg";"/photos";1006;463;;;;;;;;;"city";;;;;;;"night";;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img6.jpg";"/photos";1006;463;;;;;;;;;"city";;;;;;;"night";;;;;;;;;;;;;;;;;;;;;;;;;
"img7.jpg";"/photos";1007;540;;;;;;;;;;;;;;;;{"b","a","c"};;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img7.jpg";"/photos";1007;540;;;;;;;;;;;;;;;;{"a","b","c"};;;;;;;;;;;;;;;;;;;;;;;;;
"img8.jpg";"/photos";1008;617;;;;;;;;;"beach";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img8.jpg";"/photos";1008;617;;;;;;;;;"beach";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
"img40.jpg";"/photos";1040;3081;;;;;;;;;"shadowed";;;;;;;"x";;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img41.jpg";"/photos";1041;3158;;;;;;;;;"mine";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img42.jpg";"/photos";1042;3235;;;;;;;;;"case";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img50.jpg";"/photos";1050;3851;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img9.jpg";"/photos";1009;694;;;;;;;;;"beach";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
common 9, shadow 3:
  "img40.jpg";"/photos";1040;3081;;;;;;;;;"shadowed";;;;;;;"x";;;;;;;;;;;;;;;;;;;;;;;;;
  "img41.jpg";"/photos";1041;3158;;;;;;;;;"shadowed";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  "IMG42.jpg";"/photos";1042;3235;;;;;;;;;"case";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
message 7 Duplicate image 'IMG2.JPG' ignored
message 7 Duplicate image 'img1.jpg' ignored
message 7 Ignoring record w/o file name
)";

// Columns follow the private table: subject, hash, file, length. Nothing is linked, and the shadow
// of img6.jpg stays, as that image is not shown here. The last row keeps the types it was given, a
// float hash and a quoted length. Seven records less two duplicates leave five.
const char* const kPrivate = R"(result 0
"zoo";232;"img3.jpg";1003
  <- -
"garden";309;"img4.jpg";1004
  <- -
;617;"IMG8.jpg";1008
  <- -
;694;"img9.jpg";1009
  <- -
;1.55000000e+02;"img2.jpg";"1002"
  <- -
common 0, shadow 4:
  "img6.jpg";"/photos";1006;463;;;;;;;;;"old";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  "img40.jpg";"/photos";1040;3081;;;;;;;;;"shadowed";;;;;;;"x";;;;;;;;;;;;;;;;;;;;;;;;;
  "img41.jpg";"/photos";1041;3158;;;;;;;;;"shadowed";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  "IMG42.jpg";"/photos";1042;3235;;;;;;;;;"case";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
message 7 Duplicate image 'img3.jpg' ignored
message 7 Duplicate image 'img2.jpg' ignored
)";

// The five records given a latitude lose their links, which leaves img3 and img5 to img8 as the 5
// common ones. img2.jpg and IMG2.JPG now hold 12.5 and -0.0, so they are no longer duplicates: 16
// rows instead of 15, and no duplicate message. 1e30 prints as the nearest float.
const char* const kFloats = R"(result 5
"img0.jpg";"/photos";1000;1;;;;;0.00000000e+00;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img2.jpg";"/photos";1002;155;;;;;1.25000000e+01;;;;;;;;;;;"sun";;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img1.jpg";"/photos";1001;78;;;;;1.00000002e+30;;;;"city";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"IMG2.JPG";"/photos";1002;155;;;;;-0.00000000e+00;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img3.jpg";"/photos";1003;232;;;;;;;;;"zoo";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img3.jpg";"/photos";1003;232;;;;;;;;;"zoo";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
"img4.jpg";"/photos";1004;309;;;;;0.00000000e+00;;;;"park";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img5.jpg";"/photos";1005;386;;;;;;;;;"beach";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- "Img5.JPG";"/photos";1005;386;;;;;;;;;"beach";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
"img6.jpg";"/photos";1006;463;;;;;;;;;"city";;;;;;;"night";;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img6.jpg";"/photos";1006;463;;;;;;;;;"city";;;;;;;"night";;;;;;;;;;;;;;;;;;;;;;;;;
"img7.jpg";"/photos";1007;540;;;;;;;;;;;;;;;;{"b","a","c"};;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img7.jpg";"/photos";1007;540;;;;;;;;;;;;;;;;{"a","b","c"};;;;;;;;;;;;;;;;;;;;;;;;;
"img8.jpg";"/photos";1008;617;;;;;;;;;"beach";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- "img8.jpg";"/photos";1008;617;;;;;;;;;"beach";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
"img40.jpg";"/photos";1040;3081;;;;;;;;;"shadowed";;;;;;;"x";;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img41.jpg";"/photos";1041;3158;;;;;;;;;"mine";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img42.jpg";"/photos";1042;3235;;;;;;;;;"case";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img50.jpg";"/photos";1050;3851;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img1.jpg";"/photos";1001;78;;;;;;;;;"other";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
"img9.jpg";"/photos";1009;694;;;;;;;;;"beach";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  <- -
common 5, shadow 3:
  "img40.jpg";"/photos";1040;3081;;;;;;;;;"shadowed";;;;;;;"x";;;;;;;;;;;;;;;;;;;;;;;;;
  "img41.jpg";"/photos";1041;3158;;;;;;;;;"shadowed";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
  "IMG42.jpg";"/photos";1042;3235;;;;;;;;;"case";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
message 7 Ignoring record w/o file name
)";

// Gives each test a fresh catalog of 12 records and a shadow catalog of 4. A test chooses the
// unique setting, fills the display, clears the captured messages, reconciles, and compares the
// text from State with a pinned one. Changing a fixture record changes the pinned texts and the
// digest as well.
class ReconcileGolden : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep tests that run side by side in separate processes off
        // each other's files.
        const std::string base = std::string(BV_BINARY_DIR) + "/test_context_golden_" +
                                 std::to_string(getpid()) + "_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        catalog = base + ".qvc";
        shadow = base + "_shadow.qvc";
        // A run that stopped before TearDown may have left files of this name; their records would
        // be added to the counts below.
        Remove();
        // A failed ASSERT in SetUp makes gtest skip the test body, though TearDown still runs.
        ASSERT_TRUE(ctx.OpenDB(catalog.c_str(), false));
        ASSERT_TRUE(ctx.ShadowDB(shadow.c_str()));
        // img3.jpg is there twice unchanged, img4.jpg twice with different subjects, and img8.jpg
        // twice with different contents (n = 8 and n = 80). Img5.JPG differs from the shown
        // img5.jpg in case only.
        const Image catalogued[] = {
            {"img0.jpg", 0, "beach", "sea;sun"},   {"img1.jpg", 1, "city", nullptr},
            {"img2.jpg", 2, "beach", "sea"},       {"img3.jpg", 3, "zoo", nullptr},
            {"img3.jpg", 3, "zoo", nullptr},       {"img4.jpg", 4, "garden", nullptr},
            {"img4.jpg", 4, "park", nullptr},      {"Img5.JPG", 5, "beach", nullptr},
            {"img6.jpg", 6, "city", "night"},      {"img7.jpg", 7, nullptr, "a;b;c"},
            {"img8.jpg", 8, "beach", nullptr},     {"img8.jpg", 80, "beach", nullptr},
        };
        DBRecordList all(ctx.GetDBHeader(), 0);
        for (const Image& im : catalogued)
            all.NewRecord() = image_record(ctx.GetDBHeader(), im);
        // The count includes the repeated img3.jpg: adding does not fold duplicates, so
        // reconciling has to cope with them.
        ASSERT_EQ(ctx.GetDB()->AddRecordList(all), 12);
        // img6.jpg is in the catalog too, and its shadow is gone once the folder view has been
        // reconciled. The other three have no catalog record; IMG42.jpg is shown as img42.jpg, and
        // img41.jpg is shown with a subject of its own.
        const Image shadowed[] = {
            {"img6.jpg", 6, "old", nullptr}, {"img40.jpg", 40, "shadowed", "x"},
            {"img41.jpg", 41, "shadowed", nullptr}, {"IMG42.jpg", 42, "case", nullptr},
        };
        DBRecordList shadows(&PDBFInfo, 0);
        for (const Image& im : shadowed)
            shadows.NewRecord() = image_record(&PDBFInfo, im);
        ASSERT_EQ(ctx.AddShadowList(shadows), 4);
        ASSERT_TRUE(ctx.SyncDB());
    }
    void TearDown() override
    {
        // The catalog is closed before its file and lock are deleted.
        ctx.CloseDB();
        ctx.ShadowDB(nullptr);
        Remove();
    }
    void Remove()
    {
        // Results are ignored, since on the call from SetUp the files normally do not exist.
        for (const std::string& p : {catalog, shadow}) {
            std::remove(p.c_str());
            // Cuts the three letters "qvc" but keeps the dot, so base.qvc gives base.lock. A
            // suffix of another length would need another count.
            std::remove((p.substr(0, p.size() - 3) + "lock").c_str());
        }
    }
    // The folder view: catalogued images, some twice, in other case, with
    // other user fields; shadowed and unknown images; a nameless record.
    void ShowFolder(const DBFieldInfo* privateTable = nullptr)
    {
        // The order matters: FloatFields changes records by position, 0 to 3 being img0.jpg,
        // img2.jpg, img1.jpg and IMG2.JPG, and 5 being img4.jpg.
        const Image shown[] = {
            {"img0.jpg", 0, nullptr, nullptr}, {"img2.jpg", 2, nullptr, "sun"},
            {"img1.jpg", 1, "city", nullptr},  {"IMG2.JPG", 2, nullptr, nullptr},
            {"img3.jpg", 3, nullptr, nullptr}, {"img4.jpg", 4, "park", nullptr},
            {"img5.jpg", 5, nullptr, nullptr}, {"img6.jpg", 6, nullptr, nullptr},
            {"img7.jpg", 7, nullptr, "b"},     {"img8.jpg", 8, nullptr, nullptr},
            {"img40.jpg", 40, nullptr, nullptr}, {"img41.jpg", 41, "mine", nullptr},
            {"img42.jpg", 42, nullptr, nullptr}, {"img50.jpg", 50, nullptr, nullptr},
            {"img1.jpg", 1, "other", nullptr}, {"img9.jpg", 9, "beach", nullptr},
        };
        ctx.Clear(privateTable);
        // The same folder that image_record writes as the location of its records.
        ctx.SetSource("/photos");
        for (const Image& im : shown)
            ctx.Display().NewRecord() = image_record(&PDBFInfo, im);
        // This record has no file name, so reconciling drops it with a message and it takes no row
        // in the results.
        ctx.Display().NewRecord().SetField(PDBFsubject, "nameless");
    }
    // The argument is evaluated before the body runs, so State(ctx.Reconcile()) describes the
    // display, links, shadows and messages as reconciling left them.
    std::string State(int result)
    {
        std::string out = "result " + std::to_string(result) + "\n";
        for (int i = 0; i < ctx.Display().GetSize(); i++) {
            // Null for a displayed record without a catalog record, printed as "-".
            const DBRecord* orig = ctx.GetDBOrig(i);
            out += text_of(ctx.Display()[i]) + "\n  <- " + (orig ? text_of(*orig) : "-") + "\n";
        }
        out += "common " + std::to_string(ctx.rcommon.GetSize()) + ", shadow " +
               std::to_string(ctx.GetShadow()->TotalRecords()) + ":\n";
        ctx.GetShadow()->ForEachBlock(dump_block, &out, nullptr);
        for (const auto& m : msgs.All())
            out += "message " + std::to_string(m.cls) + " " + m.text + "\n";
        return out;
    }

    std::string catalog, shadow;
    // Declared before ctx and so destroyed after it: the capture is still there while the context
    // is torn down.
    bvtest::MessageCapture msgs;
    PContext ctx;
};

TEST_F(ReconcileGolden, FolderWithCatalogAndShadow)
{
    ctx.SetUnique(false);
    ShowFolder();
    // Drops what opening and filling gave, so that the pinned messages are those of reconciling
    // alone.
    msgs.Clear();
    const std::string got = State(ctx.Reconcile());
    EXPECT_EQ(got, kFolder);
}

TEST_F(ReconcileGolden, OneRecordPerFile)
{
    ctx.SetUnique(true);
    ShowFolder();
    msgs.Clear();
    const std::string got = State(ctx.Reconcile());
    EXPECT_EQ(got, kUnique);
}

TEST_F(ReconcileGolden, CopyOfTheCatalogTable)
{
    ctx.SetUnique(false);
    ShowFolder(ctx.GetDBHeader());
    // The display must work on a table object of its own, or this test would only repeat the case
    // of the catalog's table.
    ASSERT_NE(ctx.Display().GetFieldInfo(), ctx.GetDBHeader());
    msgs.Clear();
    const std::string got = State(ctx.Reconcile());
    EXPECT_EQ(got, kFolder); // the same as in the catalog's own table
}

// Float fields (a NaN is stored as 0) take records out of the catalog
// matches.
TEST_F(ReconcileGolden, FloatFields)
{
    ctx.SetUnique(false);
    ShowFolder();
    const float values[] = {std::nanf(""), 12.5f, 1e30f, -0.0f};
    for (int k = 0; k < 4; k++)
        ctx.Display()[k].SetField(PDBFlatitude, values[k]);
    // Position 5 is img4.jpg with subject "park", which otherwise links to the catalog's "park"
    // record. The stored 0 counts as a value and is enough to prevent that.
    ctx.Display()[5].SetField(PDBFlatitude, std::nanf(""));
    msgs.Clear();
    const std::string got = State(ctx.Reconcile());
    EXPECT_EQ(got, kFloats);
}

TEST_F(ReconcileGolden, PrivateTableWithOddRecords)
{
    ctx.SetUnique(false);
    // The order of the Field calls sets the numbers used below: 0 subject, 1 hash, 2 file, 3
    // length.
    DBFieldInfo loose;
    loose.Field("Subject", DBDTstring, "Subject");
    loose.Field("HashVal", DBDTunknown, "Hash");
    loose.Field("File", DBDTunknown, "File");
    loose.Field("NBytes", DBDTunknown, "Length");
    ctx.Clear(&loose);
    ctx.SetSource("*EX");
    struct Row {
        const char* file;
        int length, hash;
        const char* subject;
    } rows[] = {{"img3.jpg", 1003, 232, nullptr}, {"img4.jpg", 1004, 309, "garden"},
                {"IMG8.jpg", 1008, 617, nullptr}, {"img3.jpg", 1003, 232, "zoo"},
                {"img9.jpg", 1009, 694, nullptr}};
    for (const Row& row : rows) {
        DBRecord& r = ctx.Display().NewRecord();
        r.SetField(2, row.file);
        r.SetField(3, row.length);
        r.SetField(1, row.hash);
        if (row.subject)
            r.SetField(0, row.subject);
    }
    // The same image twice, with its length as text and its hash as a float. The two fold into
    // one, yet neither links to the catalog's img2.jpg of 1002 and 155.
    for (int k = 0; k < 2; k++) {
        DBRecord& odd = ctx.Display().NewRecord();
        odd.SetField(2, "img2.jpg");
        odd.SetField(3, "1002");
        odd.SetField(1, 155.0f);
    }
    msgs.Clear();
    const std::string got = State(ctx.Reconcile());
    EXPECT_EQ(got, kPrivate);
}

// FNV-1a of text, to pin a long state in a line.
uint64_t digest(const std::string& text)
{
    uint64_t h = 1469598103934665603ull;
    // Taking bytes as unsigned gives the same digest whether plain char is signed or not. The
    // multiplication wraps at 64 bits, which is defined for unsigned types.
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Many images beside the small catalog: 3,000 more catalogued (some twice,
// some with other subjects), shown 2,000 of them spread over the catalog
// with unknown ones between; the state is pinned by digest.
TEST_F(ReconcileGolden, ManyImagesPinnedByDigest)
{
    ctx.SetUnique(false);
    // Image holds bare pointers into these strings, so the vector must outlive the loops and stay
    // unchanged once they take c_str().
    std::vector<std::string> names(4000);
    // Multiples of 7 get the upper-case ending: many105.JPG, but many106.jpg.
    for (int n = 0; n < 4000; n++)
        names[(size_t)n] = "many" + std::to_string(n) + (n % 7 ? ".jpg" : ".JPG");
    const char* subjects[] = {"sea", "city", nullptr};
    DBRecordList all(ctx.GetDBHeader(), 0);
    // Numbers 100 to 3099 stay clear of the fixture's own 0 to 8 and 80.
    for (int n = 100; n < 3100; n++) {
        const Image im = {names[(size_t)n].c_str(), n, subjects[n % 3], n % 5 ? nullptr : "k"};
        all.NewRecord() = image_record(ctx.GetDBHeader(), im);
        // Holds for 194, 291 and so on up to 3007, 30 numbers in all, so the list has 3,030
        // records. "again" is not among the regular subjects, so these pairs differ in a user
        // field.
        if (n % 97 == 0)
            all.NewRecord() = image_record(ctx.GetDBHeader(), {im.file, n, "again", nullptr});
    }
    ASSERT_EQ(ctx.GetDB()->AddRecordList(all), all.GetSize());
    ctx.Clear(nullptr);
    ctx.SetSource("/photos");
    for (int k = 0; k < 2000; k++) {
        // 7919 shares no factor with 4000, so the 2,000 steps give 2,000 different images. k = 1
        // gives 100 + 3919 = 4019, which the remainder below turns into 19, a number outside the
        // catalogued range.
        const int n = 100 + (k * 7919) % 4000;
        // Every 11th record gets a subject, "sea" for even k and "city" for odd, and every 13th
        // the keyword "d", which no catalog record holds.
        const Image im = {names[(size_t)(n % 4000)].c_str(), n % 4000,
                          k % 11 ? nullptr : subjects[k % 2], k % 13 ? nullptr : "d"};
        ctx.Display().NewRecord() = image_record(&PDBFInfo, im);
    }
    msgs.Clear();
    const std::string got = State(ctx.Reconcile());
    // Checked apart from the digest, since a wrong digest does not tell what changed.
    EXPECT_EQ(ctx.rcommon.GetSize(), 1299);
    // Covers the whole text of State, so a change of its layout, of row order or of message
    // wording alters the number too.
    EXPECT_EQ(digest(got), 3194599538249997358ull);
}

} // namespace
