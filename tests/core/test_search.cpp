// Search conditions, both ways of answering them, value lists, the
// coordinate index and Find Nearby, on a small test catalog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <set>
#include <string>
#include <vector>


#include "support/searchfixture.h"
#include "bv_events.h"
#include "pcoordindex.h"
#include "psearch.h"

namespace {

using bvtest::SearchCatalogTest;

// ------------------------------------------------------------ typed terms

TEST(SearchTerms, IntegersAreWholeDecimalsWithin32Bits)
{
    // The whole text must be one decimal integer, apart from spaces around it and a sign. The
    // accepted edges are 2147483647 and -2147483648; 2147483648 is one too many and is refused
    // rather than wrapped or clamped.
    const struct {
        const char* text;
        bool ok;
        long value;
    } cases[] = {
        {"42", true, 42},         {" -7 ", true, -7},       {"+5", true, 5},
        {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483648L},
        {"2147483648", false, 0}, {"99999999999", false, 0}, {"1.5", false, 0},
        {"12abc", false, 0},      {"abc", false, 0},        {"", false, 0},
        {"0x10", false, 0},       {"inf", false, 0},        {"- 3", false, 0},
    };
    for (const auto& c : cases) {
        // The value is compared only for accepted texts. The 0 in the refused rows is a filler and
        // says nothing about what searchInteger leaves in v.
        long v = -1;
        EXPECT_EQ(searchInteger(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(SearchTerms, NumbersAreFiniteOrFractions)
{
    // A fraction is judged by its quotient as well as its parts: 1e308 and 1e-308 are both finite,
    // but dividing them overflows a double, so the text is refused just like 1/0. Only one slash
    // is allowed.
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1/2", true, 0.5},  {" 2.5 ", true, 2.5}, {"-1e-3", true, -0.001}, {"1 / 4", true, 0.25},
        {".5", true, 0.5},   {"inf", false, 0},    {"nan", false, 0},       {"1e999", false, 0},
        {"1/0", false, 0},   {"abc", false, 0},    {"1/", false, 0},        {"1/2/3", false, 0},
        {"", false, 0},      {"3 x", false, 0},    {"-inf", false, 0},      {"1e308/1e-308", false, 0},
    };
    for (const auto& c : cases) {
        double v = -1;
        EXPECT_EQ(searchNumber(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

TEST(SearchTerms, RadiusRefusesNonFiniteAndNegative)
{
    // The result is a float, so the limit is lower than for searchNumber: 1e39 fits a double but
    // exceeds the largest float, about 3.4e38. Zero is a valid radius. "0.100000" has the form in
    // which the prompt offers the last radius.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {{"10", true},     {"0", true},    {"0.100000", true}, {" 2.5", true},
                 {"inf", false},   {"nan", false}, {"1e999", false},   {"abc", false},
                 {"-1", false},    {"", false},    {"1e39", false},    {"5 km", false}};
    for (const auto& c : cases) {
        float km = -1;
        EXPECT_EQ(parseRadius(c.text, &km), c.ok) << c.text;
    }
}

TEST(SearchTerms, RadiusTakesADecimalComma)
{
    // The point column is the user's decimal point. A comma with one or two digits after it is a
    // decimal comma under either setting, but "1,500" could also be grouped thousands: it gives
    // 1.5 when the point is ',' and is refused when it is '.'. Mixed or repeated separators are
    // refused.
    const struct {
        const char* text;
        char point;
        bool ok;
        float value;
    } cases[] = {{"3,5", '.', true, 3.5f},     {"3,5", ',', true, 3.5f},
                 {",25", '.', true, 0.25f},    {"1,500", ',', true, 1.5f},
                 {"1,500", '.', false, 0},     {"1,5,0", ',', false, 0},
                 {"1.000,5", ',', false, 0},   {"12,75 ", '.', true, 12.75f},
                 {"-3,5", ',', false, 0},      {"3,5e1", '.', true, 35.f}};
    for (const auto& c : cases) {
        float km = -1;
        EXPECT_EQ(parseRadius(c.text, &km, c.point), c.ok) << c.text << " " << c.point;
        if (c.ok) {
            EXPECT_FLOAT_EQ(km, c.value) << c.text;
        }
    }
}

TEST(SearchTerms, DecimalPointIsTheLocales)
{
    // The text is copied before the first setenv, which may invalidate the pointer getenv
    // returned. After that, old serves only to tell whether the variable was set.
    const char* old = getenv("LC_ALL");
    const std::string saved = old ? old : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(userDecimalPoint(), '.');
    // This locale object is only a probe: newlocale returns 0 where fr_FR.UTF-8 is not installed,
    // and the comma check is then skipped instead of failing. userDecimalPoint is steered by
    // LC_ALL, not by this object.
    locale_t fr = newlocale(LC_NUMERIC_MASK, "fr_FR.UTF-8", (locale_t)0);
    if (fr != (locale_t)0) {
        freelocale(fr);
        setenv("LC_ALL", "fr_FR.UTF-8", 1);
        EXPECT_EQ(userDecimalPoint(), ',');
    }
    // An unset LC_ALL must become unset again, not empty, so that later tests in the process start
    // from the same environment.
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST(SearchTerms, HalfSizesGrowTowardsThePolesAndStayFinite)
{
    float dlat = 0, dlon = 0;
    // A degree of latitude is about 111.3 km, so 10 km is 0.0898 degrees. At latitude 60 the
    // cosine is 0.5, which doubles the longitude half size to 0.1797.
    nearbyHalfSizes(10, 60, &dlat, &dlon);
    EXPECT_NEAR(dlat, 0.0898, 0.0001);
    EXPECT_NEAR(dlon, 0.1797, 0.0001);
    // The latitude half size is clamped to 90 before the longitude one is derived from it: 90 /
    // cos 45 = 127.28. At latitude 80 the same division gives about 518, which is clamped to 180.
    nearbyHalfSizes(1e30f, 45, &dlat, &dlon);
    EXPECT_EQ(dlat, 90);
    EXPECT_NEAR(dlon, 127.28, 0.01);
    nearbyHalfSizes(1e30f, 80, &dlat, &dlon);
    EXPECT_EQ(dlon, 180);
    // At the pole the cosine is practically zero, so the division has to be kept from producing
    // infinity or a value above 180.
    nearbyHalfSizes(10, 90, &dlat, &dlon);
    EXPECT_TRUE(std::isfinite(dlon));
    EXPECT_LE(dlon, 180);
}

// ------------------------------------------------------- record by record

DBField FloatField(float v)
{
    // Builds the field in a function so that a row of the case table can hold it as a plain
    // expression.
    DBField f;
    f.Set(v);
    return f;
}

DBField IntField(int v)
{
    DBField f;
    f.Set(v);
    return f;
}

TEST(SearchTestMatch, EachKindOnEachType)
{
    // A field with two values; the "list: any value" row matches on the second one, so testing
    // only the first would fail.
    const char* kw[] = {"Sea", "Sun"};
    DBField words;
    words.Set(kw, 2);
    // The float rows pin an absolute tolerance of 1e-6 for "is": 2.000001f is stored as about
    // 2.00000095 and still matches 2, while 2e-6 no longer matches 0. "Contains" on a float
    // searches its exponent form, so 9.99 holds "e+00" but 10 is written with e+01. An unset field
    // matches nothing, not even an empty "contains", and an unknown kind of condition never
    // matches here.
    const struct {
        const char* name;
        DBField field;
        int how;
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"text is, case ignored", DBField("Beach"), SH_IS, "beach", "", true},
        {"text digit runs by value", DBField("img007"), SH_IS, "IMG7", "", true},
        {"text contains", DBField("beaches"), SH_CONTAINS, "BEACH", "", true},
        {"text between either order", DBField("m"), SH_BETWEEN, "z", "a", true},
        {"text between bounds included", DBField("A"), SH_BETWEEN, "a", "c", true},
        {"text outside", DBField("zz"), SH_BETWEEN, "a", "c", false},
        {"list: any value", words, SH_IS, "sun", "", true},
        {"int is", IntField(42), SH_IS, "42", "", true},
        {"int between either order", IntField(5), SH_BETWEEN, "9", "1", true},
        {"int between outside", IntField(10), SH_BETWEEN, "1", "9", false},
        {"int contains its text", IntField(1234), SH_CONTAINS, "23", "", true},
        {"float is 0 near zero", FloatField(1e-6f), SH_IS, "0", "", true},
        {"float is 0 too far", FloatField(2e-6f), SH_IS, "0", "", false},
        {"float is 2 within 1e-6", FloatField(2.000001f), SH_IS, "2", "", true},
        {"float is 2 too far", FloatField(2.00001f), SH_IS, "2", "", false},
        {"float is a fraction", FloatField(0.5f), SH_IS, "1/2", "", true},
        {"float between either order", FloatField(1.5f), SH_BETWEEN, "2", "1", true},
        {"float contains e+00", FloatField(9.99f), SH_CONTAINS, "e+00", "", true},
        {"float contains e+00, 10", FloatField(10.f), SH_CONTAINS, "e+00", "", false},
        {"float is a bad number", FloatField(0.f), SH_IS, "abc", "", false},
        {"unset matches nothing", DBField(), SH_CONTAINS, "", "", false},
        {"another kind", DBField("x"), 7, "x", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testMatch(c.field, c.how, c.a, c.b), c.match) << c.name;
}

// ------------------------------------------------------------ both ways

// Files found by the Search button for terms.
std::set<std::string> Found(SearchTerms terms)
{
    SearchQuery q;
    // A refused search returns a marker instead of an empty set, so it cannot pass for a search
    // that ran and found nothing. The terms are a copy because SetQuery may change those it is
    // given.
    if (!q.SearchCatalog(&terms, nullptr))
        return {"<refused>"};
    return bvtest::SearchCatalogTest::ShownFiles();
}

// Makes a single condition. The second term is filled in as well because its kind counts even
// without a join: a test that sets second.how to SH_CONTAINS afterwards gets the record-by-record
// path for the same condition.
SearchTerms One(const char* field, int how, const char* value, const char* upper = "")
{
    SearchTerms t;
    t.first = {field, how, value, upper};
    t.second = {field, SH_IS, "", ""};
    return t;
}

TEST_F(SearchCatalogTest, CatalogQueryAndRecordTestsAgree)
{
    // Bounds may come in either order and are included: Quality from 90 down to -5 leaves out r3,
    // whose value is 100. Dates are fixed-width text with the year first, so comparing them as
    // text follows time.
    const struct {
        SearchTerms terms;
        std::set<std::string> files;
    } cases[] = {
        {One("Subject", SH_IS, "beach"), {"r0", "r1"}},
        {One("Subject", SH_BETWEEN, "city", "forest"), {"r4", "r5"}},
        {One("Subject", SH_BETWEEN, "forest", "city"), {"r4", "r5"}},
        {One("Quality", SH_IS, "80"), {"r1"}},
        {One("Quality", SH_BETWEEN, "90", "-5"), {"r0", "r1", "r2", "r4", "r5"}},
        {One("Latitude", SH_BETWEEN, "60", "61"), {"r0", "r1", "r2"}},
        {One("Latitude", SH_BETWEEN, "61", "60"), {"r0", "r1", "r2"}},
        {One("ExpTime", SH_IS, "1/2"), {"r0"}},
        {One("CapDate", SH_BETWEEN, "2011:01:01 00:00:00", "2013:12:31 23:59:59"),
         {"r1", "r2", "r3"}},
    };
    for (const auto& c : cases) {
        const std::string what = c.terms.first.field + " " + c.terms.first.value;
        EXPECT_EQ(Found(c.terms), c.files) << what << " through the catalog";
        SearchTerms byRecord = c.terms;
        byRecord.second.how = SH_CONTAINS; // counts even without a join
        SearchQuery q;
        // Makes sure the second term really switched the path. Without this check both halves
        // could run through the catalog and agree trivially.
        ASSERT_TRUE(q.SetQuery(&byRecord)) << what;
        EXPECT_TRUE(q.UseTestMatch()) << what;
        EXPECT_EQ(Found(byRecord), c.files) << what << " record by record";
    }
}

TEST_F(SearchCatalogTest, ContainsIgnoresCase)
{
    EXPECT_EQ(Found(One("Subject", SH_CONTAINS, "beach")),
              (std::set<std::string>{"r0", "r1", "r2"}));
    // The exponent form has one digit before the point, so "e+00" picks exposure times from 1 to
    // just under 10.
    EXPECT_EQ(Found(One("ExpTime", SH_CONTAINS, "e+00")), (std::set<std::string>{"r1", "r3", "r5"}));
}

TEST_F(SearchCatalogTest, FloatIsMatchesWithinAMillionth)
{
    SearchTerms t = One("ExpTime", SH_IS, "0");
    // Forces the record-by-record path, where "is" on a float allows the 1e-6 difference. The
    // setting stays in t for the second search below.
    t.second.how = SH_CONTAINS;
    EXPECT_EQ(Found(t), (std::set<std::string>{"r2", "r4"}));
    t.first.value = "2";
    EXPECT_EQ(Found(t), (std::set<std::string>{"r1"}));
}

TEST_F(SearchCatalogTest, JoinsAndAndOr)
{
    // "beach" alone gives r0, r1 and r2. The Quality range removes r1 with 80 and r2 with 70.
    SearchTerms t = One("Subject", SH_CONTAINS, "beach");
    t.conj = SC_AND;
    t.second = {"Quality", SH_BETWEEN, "85", "95"};
    EXPECT_EQ(Found(t), (std::set<std::string>{"r0"}));
    t = One("Subject", SH_IS, "city");
    t.conj = SC_OR;
    t.second = {"Quality", SH_IS, "70", ""};
    // Looks at the query itself before running it: an OR across two fields stays on the catalog
    // path as two linked query terms. Found then builds its own SearchQuery from a copy of t.
    SearchQuery q;
    ASSERT_TRUE(q.SetQuery(&t));
    ASSERT_FALSE(q.UseTestMatch());
    EXPECT_NE(q.Query()->Next(), nullptr) << "two terms";
    EXPECT_EQ(Found(t), (std::set<std::string>{"r2", "r4"}));
    // The same field twice: both ranges must hold (a field of one value is
    // then tested record by record, as it cannot carry two bound pairs).
    t = One("Quality", SH_BETWEEN, "0", "85");
    t.conj = SC_AND;
    t.second = {"Quality", SH_BETWEEN, "75", "100"};
    // The two ranges overlap from 75 to 85, and only r1 with 80 lies there. Taking either range
    // alone would let in other records.
    EXPECT_EQ(Found(t), (std::set<std::string>{"r1"}));
}

// A list field carries both values in one query term: each must be met.
TEST_F(SearchCatalogTest, AndOnAListFieldNeedsBothValues)
{
    SearchTerms t = One("Keyword", SH_IS, "sea");
    t.conj = SC_AND;
    t.second = {"Keyword", SH_IS, "SUN", ""};
    SearchQuery q;
    ASSERT_TRUE(q.SetQuery(&t));
    // Unlike two conditions on a single-value field, two "is" values on a list field fit in the
    // catalog query, so no record tests are needed.
    EXPECT_FALSE(q.UseTestMatch());
    EXPECT_EQ(Found(t), (std::set<std::string>{"r0"}));
    // The "contains" in the second term moves the same AND to the record-by-record path, which has
    // to give the same answer. The kind is set back to "is" below before the OR is tried.
    t.second.how = SH_CONTAINS;
    EXPECT_EQ(Found(t), (std::set<std::string>{"r0"})) << "record by record";
    t.conj = SC_OR;
    t.second.how = SH_IS;
    EXPECT_EQ(Found(t), (std::set<std::string>{"r0", "r1", "r3"}));
}

TEST_F(SearchCatalogTest, JoinWithoutSecondValueRunsTheFirstAlone)
{
    SearchTerms t = One("Subject", SH_IS, "city");
    t.conj = SC_AND;
    t.second = {"Quality", SH_IS, "", ""};
    EXPECT_EQ(Found(t), (std::set<std::string>{"r4"}));
    // Found worked on a copy, so t still says SC_AND here. SetQuery drops the join in the caller's
    // own terms and sets conj to SC_NONE.
    SearchQuery q;
    EXPECT_TRUE(q.SetQuery(&t));
    EXPECT_EQ(t.conj, SC_NONE);
}

TEST_F(SearchCatalogTest, IncompleteOrBadTermsAreInvalidInBothWays)
{
    // One character over SEARCH_TERMLEN, the smallest length that has to be refused.
    const std::string longTerm(SEARCH_TERMLEN + 1, 'a');
    const struct {
        const char* name;
        SearchTerms terms;
    } cases[] = {
        {"no value", One("Subject", SH_IS, "")},
        {"no field", One("", SH_IS, "x")},
        {"between without upper", One("Quality", SH_BETWEEN, "1")},
        {"int not a number", One("Quality", SH_IS, "abc")},
        {"int with a fraction", One("Quality", SH_IS, "1.5")},
        {"int beyond 32 bits", One("Quality", SH_IS, "99999999999")},
        {"int upper bad", One("Quality", SH_BETWEEN, "1", "9x")},
        {"float inf", One("ExpTime", SH_IS, "inf")},
        {"float nan", One("ExpTime", SH_IS, "nan")},
        {"float 1e999", One("ExpTime", SH_IS, "1e999")},
        {"float 1/0", One("ExpTime", SH_BETWEEN, "0", "1/0")},
        {"term too long", One("Subject", SH_IS, longTerm.c_str())},
        {"contains too long", One("Subject", SH_CONTAINS, longTerm.c_str())},
    };
    for (const auto& c : cases) {
        // Runs each bad condition on both paths, as SH_CONTAINS in the second term selects record
        // by record. Neither path may accept what the other refuses.
        for (int second : {SH_IS, SH_CONTAINS}) {
            SearchTerms t = c.terms;
            t.second.how = second;
            // A refused search must leave the displayed records alone. The messages are cleared
            // for each run, so the one checked below cannot be left over from an earlier case.
            const int before = ctx()->Display().GetSize();
            msgs.Clear();
            SearchQuery q;
            EXPECT_FALSE(q.SearchCatalog(&t, nullptr)) << c.name;
            EXPECT_TRUE(msgs.Has(DMCinput, "Invalid search")) << c.name;
            EXPECT_EQ(ctx()->Display().GetSize(), before) << c.name;
        }
    }
    // A join missing its second field.
    SearchTerms t = One("Subject", SH_IS, "city");
    // A second term with a value but no field makes the whole query invalid. This differs from a
    // named field with an empty value, where the join is dropped and the first term runs alone.
    t.conj = SC_OR;
    t.second = {"", SH_IS, "x", ""};
    SearchQuery q;
    EXPECT_FALSE(q.SetQuery(&t));
    // "contains" takes any text, also on number fields.
    t = One("Quality", SH_CONTAINS, "abc");
    EXPECT_TRUE(q.SetQuery(&t));
}

TEST_F(SearchCatalogTest, TermsAreNeverFormats)
{
    // Used as a printf format, this term would make %s read and %n write through arguments that do
    // not exist. The expected result is an empty set, not the refusal marker: the search runs and
    // simply finds no such text.
    EXPECT_EQ(Found(One("Subject", SH_IS, "%s%n%s")), std::set<std::string>{});
    EXPECT_EQ(Found(One("Subject", SH_CONTAINS, "100%")), (std::set<std::string>{"r6"}));
}

TEST_F(SearchCatalogTest, NoCatalogTestsTheDisplayedRecords)
{
    main->CloseCatalog();
    ASSERT_FALSE(ctx()->Ready());
    ShowRecords();
    SearchTerms t = One("Quality", SH_BETWEEN, "75", "95");
    SearchQuery q;
    // SearchCatalog refuses without an open catalog, but SetQuery still accepts the terms and then
    // chooses record tests, even for a range that the catalog query could otherwise carry. The
    // caller walks the display and asks MatchQuery about each record.
    EXPECT_FALSE(q.SearchCatalog(&t, nullptr)) << "Search needs a catalog";
    ASSERT_TRUE(q.SetQuery(&t));
    EXPECT_TRUE(q.UseTestMatch());
    std::set<std::string> hits;
    for (int i = 0; i < ctx()->Display().GetSize(); i++)
        if (q.MatchQuery(ctx()->Display()[i]))
            hits.insert(ctx()->Display()[i][PDBFfile].GetString(0));
    EXPECT_EQ(hits, (std::set<std::string>{"r0", "r1"}));
    EXPECT_FALSE(q.MatchQuery(DBRecord())) << "a record without a table";
}

TEST_F(SearchCatalogTest, SelectChoosesAmongTheDisplayedRecords)
{
    ShowRecords();
    SearchTerms t = One("Subject", SH_CONTAINS, "beach");
    SearchQuery q;
    ASSERT_TRUE(q.SearchDisplay(&t, nullptr));
    EXPECT_EQ(SelectedFiles(), (std::set<std::string>{"r0", "r1", "r2"}));
    // Each search replaces the selection: r0 to r2 from the one before do not stay selected.
    t = One("Quality", SH_IS, "100");
    ASSERT_TRUE(q.SearchDisplay(&t, nullptr));
    EXPECT_EQ(SelectedFiles(), (std::set<std::string>{"r3"}));
    // Finding nothing still counts as a completed search: it returns true, clears the selection
    // and updates the window.
    t = One("Subject", SH_IS, "nowhere");
    ASSERT_TRUE(q.SearchDisplay(&t, nullptr));
    EXPECT_EQ(ctx()->TotalSelected(), 0);
    EXPECT_EQ(gui->frame->Last(), "select_gui_update(1)");
    // One record shown: nothing happens.
    ctx()->Display().Resize(1);
    // The record is selected and the term matches nothing, so a search that ran would clear the
    // selection. A count that stays at 1 shows that it did not run.
    ctx()->Select(0, true);
    t = One("Subject", SH_IS, "nowhere");
    EXPECT_FALSE(q.SearchDisplay(&t, nullptr));
    EXPECT_EQ(ctx()->TotalSelected(), 1);
}

TEST_F(SearchCatalogTest, SearchLoadsFromTheCatalog)
{
    SearchTerms t = One("Subject", SH_IS, "mountain");
    SearchQuery q;
    ASSERT_TRUE(q.SearchCatalog(&t, nullptr));
    // Once results are loaded from the catalog, the display belongs to no album: the source is
    // "*DB" and the album name is empty.
    EXPECT_STREQ(ctx()->GetSource(), "*DB");
    EXPECT_STREQ(ctx()->GetAlbumShown(), "");
    EXPECT_EQ(ShownFiles(), (std::set<std::string>{"r3"}));
}

TEST_F(SearchCatalogTest, RecordByRecordYieldsEvery501Records)
{
    // Brings the catalog to 1002 records, exactly twice 501, so the hook must be called twice.
    AddMany(1002 - kRecords);
    int yields = 0;
    // gSearchYield is a plain function pointer, so the lambda assigned to it cannot capture
    // anything. It reaches the local count through this static pointer instead.
    static int* counter = nullptr;
    counter = &yields;
    void (*saved)() = gSearchYield;
    gSearchYield = [] { ++*counter; };
    // The counter carries over from earlier searches; a leftover count would shift the moments of
    // the yields and could change their number.
    calls_since_ec = 0;
    SearchTerms t = One("Subject", SH_CONTAINS, "many");
    SearchQuery q;
    EXPECT_TRUE(q.SearchCatalog(&t, nullptr));
    // Puts the old hook back before the test ends, since counter points to a local variable that
    // is gone afterwards.
    gSearchYield = saved;
    EXPECT_EQ(yields, 2);
    EXPECT_EQ(ctx()->Display().GetSize(), 1002 - kRecords);
}

TEST_F(SearchCatalogTest, ListGivesDistinctValuesOfCatalogAndDisplay)
{
    const DBFieldInfo* table = SearchFieldTable();
    EXPECT_EQ(listValues(-1), "");
    // The display adds a value the catalog lacks.
    ShowRecords();
    // Changes only the displayed record, so "Zed" can reach the list only if listValues reads the
    // display as well as the catalog.
    ctx()->Display()[0].SetField(PDBFowner, "Zed");
    EXPECT_EQ(listValues(table->GetID("Owner")),
              "3 values for Content Owner:\n\nAnn\nBob\nZed\n");
    // A field without values gives an empty text, not a heading with a count of zero.
    EXPECT_EQ(listValues(table->GetID("Altitude")), "") << "no values";
}

// ----------------------------------------------------- the coordinate index

// Every record of the catalog inside any box, by a full search.
std::vector<std::string> FullSearch(PContext* c, const std::vector<CoordBox>& boxes,
                                    DBSearch* search)
{
    search->SetDB(c->GetDB());
    for (const CoordBox& b : boxes) {
        // The corner records use the catalog's own header, whose field numbers may differ from
        // those of PDBFInfo, hence the XlateID calls. One selector is added per box, and a record
        // needs to match only one of them. With no boxes, no selector is added.
        DBRecord lo(c->GetDBHeader()), hi(c->GetDBHeader());
        const int la = c->GetDBHeader()->XlateID(&PDBFInfo, PDBFlatitude);
        const int lo_ = c->GetDBHeader()->XlateID(&PDBFInfo, PDBFlongitude);
        lo.SetField(la, b.lat0);
        lo.SetField(lo_, b.lon0);
        hi.SetField(la, b.lat1);
        hi.SetField(lo_, b.lon1);
        EXPECT_TRUE(search->AddSelector(lo, hi, false));
    }
    DBRecordList all;
    search->FindAll(&all);
    return bvtest::SearchCatalogTest::Files(all);
}

// Returns the files as a vector, so comparing it with FullSearch also checks order and repeats.
// Finding nothing is fine; only a negative result from Find fails the test.
std::vector<std::string> IndexSearch(PContext* c, const std::vector<CoordBox>& boxes,
                                     const DBSearch& search)
{
    DBRecordList found;
    EXPECT_GE(catalogCoordIndex().Find(c, boxes, search.GetQuery(), &found), 0);
    return bvtest::SearchCatalogTest::Files(found);
}

TEST_F(SearchCatalogTest, IndexFindsWhatFullSearchFindsInOrder)
{
    AddGrid(400);
    // Each box is latitude from and to, then longitude from and to. The queries include a pair of
    // boxes meeting at the date line, boxes with no height or width, which can match only through
    // included bounds, and two overlapping boxes, where a record in both must come out just as the
    // full search gives it. The last query has no boxes at all.
    const std::vector<std::vector<CoordBox>> queries = {
        {{59.9f, 60.1f, 9.9f, 10.2f}},
        {{-1, 1, 179, 180}, {-1, 1, -180, -179}},
        {{0, 0, 179.99f, 179.99f}},
        {{10, 12, 20, 40}, {11, 15, 30, 50}, {-90, 90, 100, 101}},
        {{60.05f, 60.05f, -180, 180}},
        {},
    };
    for (size_t k = 0; k < queries.size(); k++) {
        DBSearch search;
        const std::vector<std::string> full = FullSearch(ctx(), queries[k], &search);
        search.Reset();
        EXPECT_EQ(IndexSearch(ctx(), queries[k], search), full) << "query " << k;
    }
}

TEST_F(SearchCatalogTest, IndexIsRebuiltAfterChangesUndoAndRedo)
{
    const std::vector<CoordBox> box = {{59.9f, 60.1f, 9.9f, 10.2f}};
    DBSearch search;
    // Checks that index and full search agree, then returns the list so the caller can also check
    // that it is the right one.
    auto same = [&](const char* when) {
        const std::vector<std::string> full = FullSearch(ctx(), box, &search);
        search.Reset();
        EXPECT_EQ(IndexSearch(ctx(), box, search), full) << when;
        return full;
    };
    EXPECT_EQ(same("at first"), (std::vector<std::string>{"r0", "r1"}));
    // Taken after the first search, so an index already exists. An equal count after the second
    // search shows that it was reused.
    const int builds = catalogCoordIndex().Builds();
    same("unchanged");
    EXPECT_EQ(catalogCoordIndex().Builds(), builds) << "kept while nothing changes";
    // Record r3 moves into the box.
    ShowCatalog();
    const int i = ShownIndex("r3");
    // Moving a record leaves the number of records as it was, so the index cannot notice this
    // change, or its undo and redo, by counting records.
    main->NewChange("Move");
    main->ChangeRecord(i).SetField(PDBFlatitude, 60.0f);
    main->ChangeRecord(i).SetField(PDBFlongitude, 10.0f);
    ASSERT_GT(main->CompleteChange(), 0);
    EXPECT_EQ(same("after the change"), (std::vector<std::string>{"r0", "r1", "r3"}));
    ASSERT_TRUE(main->Undo());
    EXPECT_EQ(same("after undo"), (std::vector<std::string>{"r0", "r1"}));
    ASSERT_TRUE(main->Redo());
    EXPECT_EQ(same("after redo"), (std::vector<std::string>{"r0", "r1", "r3"}));
    ASSERT_TRUE(main->Undo());
    // A different change after an undo: the redo is dropped.
    ShowCatalog();
    // The index was last searched after the redo. The undo and this new change both happen before
    // it is asked again, so it must not answer from the redone state.
    main->NewChange("Move");
    main->ChangeRecord(ShownIndex("r3")).SetField(PDBFlatitude, 60.01f);
    main->ChangeRecord(ShownIndex("r3")).SetField(PDBFlongitude, 10.01f);
    ASSERT_GT(main->CompleteChange(), 0);
    EXPECT_EQ(same("after a new change"), (std::vector<std::string>{"r0", "r1", "r3"}));
}

TEST_F(SearchCatalogTest, IndexLeavesOutRecordsWithoutBothCoordinates)
{
    // The longitudes of the box run from -180 to 180, so an unset longitude taken as 0 would fall
    // inside and wrongly add this record.
    DBRecord noLongitude = Rec(90, "half", 60.f, 10.f, 0, 0);
    noLongitude.ClearField(PDBFlongitude);
    DBRecord noLatitude = Rec(91, "half", 60.f, 10.f, 0, 0);
    noLatitude.ClearField(PDBFlatitude);
    AddRecords({noLongitude, noLatitude});
    const std::vector<CoordBox> box = {{59.9f, 60.1f, -180, 180}};
    DBSearch search;
    const std::vector<std::string> full = FullSearch(ctx(), box, &search);
    search.Reset();
    EXPECT_EQ(full, (std::vector<std::string>{"r0", "r1"}));
    EXPECT_EQ(IndexSearch(ctx(), box, search), full);
}

// --------------------------------------------------------------- Find Nearby

class FindNearbyTest : public SearchCatalogTest {
protected:
    // Answers the radius prompt with radius, or button; offered is the
    // text the prompt showed.
    bool Nearby(const char* radius, int button = QB_ANSWER_OK)
    {
        // The answers have to be queued before findNearby runs, because it asks for the radius
        // within the call.
        gui->windows.answers.push_back(button);
        gui->windows.texts.push_back(radius);
        // Remembers how many calls were logged before, so the loop below reads only the prompts of
        // this run.
        const size_t asked = gui->windows.calls.size();
        const bool loaded = findNearby();
        const std::string head = "AskLine(Find Nearby,";
        offered = "(not asked)";
        for (size_t k = asked; k < gui->windows.calls.size(); k++) {
            const std::string& call = gui->windows.calls[k];
            if (call.compare(0, head.size(), head) == 0)
                offered = call.substr(head.size(), call.size() - head.size() - 1);
        }
        // Drops answers that were not used, so they cannot be taken by the prompt of a later call.
        gui->windows.answers.clear();
        gui->windows.texts.clear();
        return loaded;
    }
    // Shows the whole catalog first: an earlier Find Nearby may have left only a few records
    // displayed, and ShownIndex gives positions in the current display.
    void SelectOnly(const std::vector<std::string>& files)
    {
        ShowCatalog();
        ctx()->SelectNone();
        for (const std::string& f : files)
            ctx()->Select(ShownIndex(f), true);
    }
    std::string offered;
};

TEST_F(FindNearbyTest, BoxesLoadAndReselect)
{
    // frad is a global that keeps the last radius, so the test sets it to know what the prompt
    // will offer.
    frad = 0.1f;
    SelectOnly({"r0"});
    ASSERT_TRUE(Nearby("10"));
    EXPECT_EQ(offered, "0.100000");
    EXPECT_FLOAT_EQ(frad, 10.f);
    EXPECT_EQ(ShownFiles(), (std::set<std::string>{"r0", "r1"}));
    EXPECT_EQ(SelectedFiles(), (std::set<std::string>{"r0"}));
    EXPECT_STREQ(ctx()->GetSource(), "*DB");
    // The last radius is offered again; radius 0 finds only the positions.
    SelectOnly({"r0", "r3"});
    // With radius 0 both half sizes are 0 and each box shrinks to a point. The selected records
    // are still found because the bounds are included.
    ASSERT_TRUE(Nearby("0"));
    EXPECT_EQ(offered, "10.000000");
    EXPECT_EQ(ShownFiles(), (std::set<std::string>{"r0", "r3"}));
    EXPECT_EQ(SelectedFiles(), (std::set<std::string>{"r0", "r3"}));
}

TEST_F(FindNearbyTest, DecimalCommaIsTheRadius)
{
    frad = 0.1f;
    SelectOnly({"r0"});
    ASSERT_TRUE(Nearby("10,5"));
    EXPECT_FLOAT_EQ(frad, 10.5f);
    EXPECT_EQ(ShownFiles(), (std::set<std::string>{"r0", "r1"}));
}

TEST_F(FindNearbyTest, BoxesDoNotWrapAtTheDateLine)
{
    SelectOnly({"r4"});
    // The half size is simply added to the longitude: a box that reaches past 180 is not continued
    // from -180.
    ASSERT_TRUE(Nearby("5"));
    EXPECT_EQ(ShownFiles(), (std::set<std::string>{"r4"}));
}

TEST_F(FindNearbyTest, BadRadiusCancels)
{
    for (const char* bad : {"inf", "nan", "1e999", "abc", "", "-1"}) {
        // Each round sets the radius, selection and response again, since a canceled run leaves
        // gConfirmResponse at 2. A refused radius must not replace the remembered one or change
        // the display.
        frad = 3.f;
        SelectOnly({"r0"});
        const int shown = ctx()->Display().GetSize();
        gConfirmResponse = 1;
        EXPECT_FALSE(Nearby(bad)) << bad;
        EXPECT_EQ(gConfirmResponse, 2) << bad;
        EXPECT_TRUE(cancelResponse());
        EXPECT_EQ(MessageLine(), "Canceled or invalid value") << bad;
        EXPECT_FLOAT_EQ(frad, 3.f) << bad;
        EXPECT_EQ(ctx()->Display().GetSize(), shown) << bad;
    }
    // The radius is valid here, so the result depends on the button alone.
    EXPECT_FALSE(Nearby("10", QB_ANSWER_CANCEL));
    EXPECT_EQ(gConfirmResponse, 2);
}

TEST_F(FindNearbyTest, HugeRadiusIsClampedNotCollapsed)
{
    SelectOnly({"r0"});
    // 1e30 still fits a float, so it is accepted as a radius and clamped later, unlike 1e999,
    // which is refused. At latitude 60 the width comes from 90 / 0.5 = 180.
    ASSERT_TRUE(Nearby("1e30"));
    // 90 degrees up and down, 180 across: from -30 to 150 and -170 to 190.
    EXPECT_EQ(ShownFiles(), (std::set<std::string>{"r0", "r1", "r2", "r4"}));
}

} // namespace
