// Searching the catalog and the displayed records: conditions, the two ways
// of answering them, value lists and Find Nearby.
#include "psearch.h"

#include <algorithm>
#include <cfloat>
#include <cctype>
#include <cmath>
#include <langinfo.h>
#include <locale.h>
#include <string>


#include "bv_events.h"
#include "dbpageindex.h"
#include "dmessage.h"
#include "guiops.h"
#include "lumicorder.h"
#include "numread.h"
#include "pcoordindex.h"
#include "pmainw.h"
#include "pstrings.h"
#include "quorvex.h"

// Answers typed searches over the open catalog or the displayed records, lists a field's values
// and loads the records near the selected ones. SetQuery checks the terms, turns field names into
// numbers of one table and picks one of two ways: a prepared database query, or testing record by
// record with testMatch. MatchQuery, SearchCatalog and SearchDisplay follow that choice, so
// SetQuery must have succeeded first; Begin sees to this for both searches. Find Nearby goes its
// own way: it builds latitude and longitude boxes while the selection still stands, and only then
// reloads the display and selects the same records again.
int calls_since_ec = 0;
// The last accepted radius in kilometers, offered as the default the next time findNearby asks.
float frad = 0.1f;

static void safeYield() { asker().SafeYield(); }
// Called from the long loops below; being a pointer, it can be set to another function.
void (*gSearchYield)() = safeYield;

static PContext* openCatalog()
{
    // Null covers both no main controller and a catalog that is not ready, so callers need a
    // single test.
    return gMain && gMain->catalog()->Ready() ? gMain->catalog() : nullptr;
}

const DBFieldInfo* SearchFieldTable()
{
    PContext* catalog = openCatalog();
    // Field numbers mean something only within one table. A query therefore keeps the table its
    // numbers came from and translates them for records that use another.
    return catalog ? static_cast<const DBFieldInfo*>(catalog->GetDBHeader()) : &PDBFInfo;
}

std::vector<std::string> SearchFieldNames(const DBFieldInfo* table)
{
    std::vector<std::string> names;
    // A null table gives no names. The backward walk does not show in the result, which is sorted.
    for (int i = table ? table->GetNFields() : 0; i-- > 0;) {
        const DBFDetails* d = table->GetDetails(i);
        if (d && !(d->flags & DBF_NOEDIT) && table->GetName(i))
            names.push_back(table->GetName(i));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// ------------------------------------------------------------ typed terms

// A term is the whole text; spaces and tabs may stand around its numbers
// (and its slash).
static NumberRules termRules(NumberFraction fraction)
{
    NumberRules rules;
    rules.before = NB_SPACE_TAB;
    rules.after = NB_SPACE_TAB;
    rules.fraction = fraction;
    return rules;
}

bool searchInteger(const char* text, long* out)
{
    // Read as an int and then widened, so the cast back to int in FieldValue loses nothing.
    int v = 0;
    if (!readInteger(text, termRules(NF_NONE), &v))
        return false;
    *out = v;
    return true;
}

bool searchNumber(const char* text, double* out)
{
    return readReal(text, termRules(NF_FINITE), out) != nullptr;
}

// A number a float field can hold.
static bool floatTerm(const char* text, float* out)
{
    double v = 0;
    // Tested before the conversion: 1e39 is a good double but beyond FLT_MAX, about 3.4e38, and is
    // refused.
    if (!searchNumber(text, &v) || std::fabs(v) > FLT_MAX)
        return false;
    *out = (float)v;
    return true;
}

// ------------------------------------------------------ record by record

static bool floatIs(float v, const char* a)
{
    double c = 0;
    if (!searchNumber(a, &c))
        return false;
    // Equality is relative, within one millionth: for a term of 50, 50.00004 matches and 50.0001
    // does not. Zero cannot be divided by, so it gets an absolute margin instead.
    if (c == 0)
        return std::fabs(v) <= 1e-6;
    return std::fabs(v / c - 1) <= 1e-6;
}

// Both ends count, and the bounds may come in either order: 10 and 3 accept 3 to 10. A bound that
// does not read as a number of the field's type matches nothing.
static bool valueBetween(const DBField& f, int i, const char* a, const char* b)
{
    if (f.GetDT() == DBDTint) {
        long lo = 0, hi = 0;
        if (!searchInteger(a, &lo) || !searchInteger(b, &hi))
            return false;
        const long v = f.GetInt(i);
        return v >= std::min(lo, hi) && v <= std::max(lo, hi);
    }
    if (f.GetDT() == DBDTfloat) {
        float lo = 0, hi = 0;
        if (!floatTerm(a, &lo) || !floatTerm(b, &hi))
            return false;
        const float v = f.GetFloat(i);
        return v >= std::min(lo, hi) && v <= std::max(lo, hi);
    }
    const char* v = f.GetString(i);
    // Swaps only the local pointers; the caller's terms keep their order.
    if (strcmp_nc(a, b) > 0)
        std::swap(a, b);
    return v && strcmp_nc(a, v) <= 0 && strcmp_nc(v, b) <= 0;
}

static bool valueMatches(const DBField& f, int i, int how, const char* a, const char* b)
{
    switch (how) {
    case SH_IS:
        // Floats are compared as numbers, because a value's text need not equal the term as typed.
        if (f.GetDT() == DBDTfloat)
            return floatIs(f.GetFloat(i), a);
        return f.GetString(i) && strcmp_nc(f.GetString(i), a) == 0;
    case SH_BETWEEN:
        return valueBetween(f, i, a, b);
    case SH_CONTAINS:
        return f.GetString(i) && strstr_nc(f.GetString(i), a) != nullptr;
    default:
        return false;
    }
}

bool testMatch(const DBField& field, int how, const char* a, const char* b)
{
    if (!a)
        return false;
    // One matching value is enough, so a field without values never matches.
    for (int i = field.GetNV(); i-- > 0;)
        if (valueMatches(field, i, how, a, b ? b : ""))
            return true;
    return false;
}

// ------------------------------------------------------------- SetQuery

// Whether a used term fits and, for "is" and "is between" on a number
// field, reads wholly as a number of that field's type.
static bool conditionValid(const DBFieldInfo* table, int field, const SearchCondition& c)
{
    const bool between = c.how == SH_BETWEEN;
    if (c.value.size() > SEARCH_TERMLEN || (between && c.upper.size() > SEARCH_TERMLEN))
        return false;
    const DBFDetails* d = field >= 0 ? table->GetDetails(field) : nullptr;
    // An unknown field passes here with only its term lengths checked. So does "contains", whose
    // term is taken as text whatever the field's type.
    if (!d || c.how == SH_CONTAINS)
        return true;
    long n = 0;
    float x = 0;
    if (d->type == DBDTint)
        return searchInteger(c.value.c_str(), &n) && (!between || searchInteger(c.upper.c_str(), &n));
    if (d->type == DBDTfloat)
        return floatTerm(c.value.c_str(), &x) && (!between || floatTerm(c.upper.c_str(), &x));
    return true;
}

bool SearchQuery::TermsValid(const SearchTerms& t) const
{
    return conditionValid(table, field1, t.first) &&
           (t.conj == SC_NONE || conditionValid(table, field2, t.second));
}

// AND on one field that holds a single value: the catalog's query cannot
// carry two bound pairs there, so the records are tested one by one.
bool SearchQuery::SingleFieldTwice(const SearchTerms& t) const
{
    const DBFDetails* d = table->GetDetails(field1);
    return t.conj == SC_AND && field1 == field2 && d && !(d->flags & DBF_ARRAY);
}

bool SearchQuery::SetQuery(SearchTerms* t)
{
    const SearchCondition& c1 = t->first;
    const SearchCondition& c2 = t->second;
    if (c1.field.empty() || c1.value.empty())
        return false;
    // Must come before the test of the second field: a second condition without a value is
    // dropped, not refused. The change is made in the caller's terms, which then show a single
    // condition.
    if (t->conj != SC_NONE && c2.value.empty())
        t->conj = SC_NONE;
    if (t->conj != SC_NONE && c2.field.empty())
        return false;
    if ((c1.how == SH_BETWEEN && c1.upper.empty()) ||
        (t->conj != SC_NONE && c2.how == SH_BETWEEN && c2.upper.empty()))
        return false;
    table = SearchFieldTable();
    field1 = table->GetID(c1.field.c_str());
    field2 = c2.field.empty() ? -1 : table->GetID(c2.field.c_str());
    // The cached field numbers belong to the previous query; clearing the table makes MatchQuery
    // work them out again.
    xlateTable = nullptr;
    if (!TermsValid(*t))
        return false;
    terms = *t;
    // A prepared query needs an open catalog and conditions that can be put as a low and a high
    // bound, which "contains" cannot.
    useTestMatch = !openCatalog() || c1.how == SH_CONTAINS || c2.how == SH_CONTAINS ||
                   SingleFieldTwice(*t);
    return useTestMatch || BuildQuery(*t);
}

bool SearchQuery::FieldValue(int f, const std::string& text, DBField* out,
                             const char* unknownType) const
{
    long n = 0;
    float x = 0;
    // The results of the number readers are not looked at here, because TermsValid has already
    // read the same texts with success. This must therefore run after that check.
    switch (table->GetDetails(f)->type) {
    case DBDTfloat:
        floatTerm(text.c_str(), &x);
        out->Set(x);
        return true;
    case DBDTint:
        searchInteger(text.c_str(), &n);
        out->Set((int)n);
        return true;
    case DBDTstring:
        out->Set(text.c_str());
        return true;
    default:
        dmessage(DMCparameter, unknownType, __FILE__, __LINE__);
        return false;
    }
}

bool SearchQuery::BuildQuery(const SearchTerms& t)
{
    const bool join = t.conj != SC_NONE;
    if (!table->GetDetails(field1) || (join && !table->GetDetails(field2)))
        return false;
    search.SetDB(openCatalog()->GetDB());
    // A selector is a pair of records holding the lower and upper bounds. "Is 5" puts 5 in both;
    // "between 3 and 8" puts 3 in lo and 8 in hi.
    DBRecord lo(table), hi(table);
    DBField low, high;
    if (!FieldValue(field1, t.first.value, &low, "Unknown field 1 type in SetQuery") ||
        (t.first.how == SH_BETWEEN &&
         !FieldValue(field1, t.first.upper, &high, "Unknown field 1 type in SetQuery")))
        return false;
    lo.SetField(field1, low);
    hi.SetField(field1, t.first.how == SH_BETWEEN ? high : low);
    if (!join)
        return search.AddSelector(lo, hi, false);
    DBField low2, high2;
    if (!FieldValue(field2, t.second.value, &low2, "Unknown field 2 type in SetQuery") ||
        (t.second.how == SH_BETWEEN &&
         !FieldValue(field2, t.second.upper, &high2, "Unknown field 2 type in SetQuery")))
        return false;
    if (t.second.how != SH_BETWEEN)
        high2 = low2;
    // For OR the first condition goes in as a selector of its own, and the records are cleared so
    // that the second stands alone. For AND both conditions stay in the same pair.
    if (t.conj == SC_OR) {
        if (!search.AddSelector(lo, hi, false))
            return false;
        lo.Clear();
        hi.Clear();
    } else if (field1 == field2) {
        // Both pairs on one field: each must be met by some value.
        low2 += lo[field1];
        // The SetField calls below replace what the field held, so the first condition's bounds
        // are added to the second's beforehand. Low and high are extended in the same order, which
        // keeps each lower bound level with its upper one. Fields holding a single value do not
        // come here; SingleFieldTwice sends them to the record test.
        high2 += hi[field1];
    }
    lo.SetField(field2, low2);
    hi.SetField(field2, high2);
    return search.AddSelector(lo, hi, false);
}

// ----------------------------------------------------------- MatchQuery

bool SearchQuery::TestField(const DBRecord& r, int translated, const SearchCondition& c) const
{
    // A field the record's own table lacks is tested through DBRecord::Efield, so r is not indexed
    // with a negative number.
    const DBField& f = translated < 0 ? DBRecord::Efield : r[translated];
    return testMatch(f, c.how, c.value.c_str(), c.upper.c_str());
}

bool SearchQuery::MatchQuery(const DBRecord& record) const
{
    const DBFieldInfo* own = record.GetFieldInfo();
    if (!own)
        return false;
    if (!useTestMatch)
        return record.MatchQuery(search.GetQuery());
    // The translation is kept until a record with another table comes along, so a run of records
    // sharing one table pays for it once.
    if (own != xlateTable) {
        xlate1 = field1 < 0 ? -1 : own->XlateID(table, field1);
        xlate2 = field2 < 0 ? -1 : own->XlateID(table, field2);
        xlateTable = own;
    }
    const bool first = TestField(record, xlate1, terms.first);
    // The first result decides when it stands alone, when OR already has a match, or when AND
    // already failed. In the remaining cases the second condition alone gives the answer.
    if (terms.conj == SC_NONE || (terms.conj == SC_OR && first) ||
        (terms.conj == SC_AND && !first))
        return first;
    return TestField(record, xlate2, terms.second);
}

// ------------------------------------------------------ loading, selecting

int SearchQuery::check_rec(DBRecord* record, void* data)
{
    // The counter is compared before it is raised: 500 calls take it from 0 to 500, and the next
    // one yields and resets it. It carries over from one search to the next.
    if (calls_since_ec++ >= 500) {
        gSearchYield();
        calls_since_ec = 0;
    }
    // data is the query that SearchCatalog passed to ForEachRecord.
    const SearchQuery* query = static_cast<const SearchQuery*>(data);
    if (!record || !query->MatchQuery(*record))
        return 0;
    gMain->context()->Display().NewRecord() = *record;
    return 1;
}

// A valid search hides the dialog and goes on; an invalid one is said.
bool SearchQuery::Begin(SearchTerms* t, const std::function<void()>& hide)
{
    // Hiding comes after the check, so an invalid search leaves the dialog up for correction.
    if (!SetQuery(t)) {
        dmessage(DMCinput, "Invalid search", __FILE__, __LINE__);
        return false;
    }
    if (hide)
        hide();
    return true;
}

bool SearchQuery::SearchCatalog(SearchTerms* t, const std::function<void()>& hide)
{
    PContext* catalog = openCatalog();
    if (!catalog)
        return false;
    if (!Begin(t, hide))
        return false;
    // Comes after Begin, so a refused search leaves the displayed records as they were.
    gMain->LoadingRecords(nullptr);
    if (useTestMatch)
        catalog->GetDB()->ForEachRecord(check_rec, this, nullptr);
    else
        search.FindAll(&catalog->Display());
    catalog->SetSource("*DB");
    catalog->SetAlbumShown("");
    gMain->LoadedRecords(0);
    return true;
}

bool SearchQuery::SearchDisplay(SearchTerms* t, const std::function<void()>& hide)
{
    PContextState* state = gMain ? gMain->context() : nullptr;
    // With fewer than two records shown there is nothing to narrow down; this returns without a
    // message.
    if (!state || state->Display().GetSize() < 2)
        return false;
    if (!Begin(t, hide))
        return false;
    // The old selection is taken off before any match is selected, so the result holds the matches
    // alone.
    for (int i = 0; state->NextSelected(&i); i++)
        gMain->Select(i, false);
    state->SelectNone();
    DBRecordList& shown = state->Display();
    if (useTestMatch) {
        for (int i = shown.GetSize(); i-- > 0;)
            if (MatchQuery(shown[i]))
                gMain->Select(i, true);
    } else {
        // The prepared query is run by the list itself; a negative index ends the walk.
        for (int i = shown.FindFirst(search.GetQuery()); i >= 0; i = shown.FindNext())
            gMain->Select(i, true);
    }
    gMain->BrowserRedraw();
    gMain->SelectUpdate();
    return true;
}

// ------------------------------------------------------------ value lists

static void addValues(DBValueSet* set, const DBField& f)
{
    for (int i = 0; i < f.GetNV(); i++)
        if (const char* text = f.GetString(i))
            set->Add(text);
}

std::string listValues(int field)
{
    const DBFieldInfo* table = SearchFieldTable();
    const DBFDetails* details = table->GetDetails(field);
    if (field < 0 || !details)
        return "";
    DBValueSet set;
    // Values come from the open catalog and from the displayed records, so the list also works
    // with no catalog open.
    if (PContext* catalog = openCatalog())
        catalog->GetDB()->ListValues(field, &set);
    const DBRecordList* shown = gMain ? &gMain->context()->Display() : nullptr;
    // Stays -1 when nothing is displayed or the displayed table lacks the field, and the loop
    // below then does not run.
    const int f = shown && shown->GetFieldInfo() ? shown->GetFieldInfo()->XlateID(table, field) : -1;
    for (int i = 0; f >= 0 && i < shown->GetSize(); i++)
        addValues(&set, (*shown)[i][f]);
    if (set.Size() == 0)
        return "";
    std::string text = std::to_string(set.Size()) + " values for " + details->description + ":\n\n";
    for (const char* value : set.Sorted())
        text += std::string(value) + "\n";
    return text;
}

// ------------------------------------------------------------ Find Nearby

void nearbyHalfSizes(float km, float lat, float* dlat, float* dlon)
{
    // The distance over the earth's radius is an angle in radians, turned here into degrees: 111.3
    // km gives about 1 degree. A result that is no number or lies above 90 becomes 90, which
    // reaches from the equator to a pole.
    const double h = (double)km * 57.29577951308232 / (double)6378.4f;
    *dlat = (float)(h >= 0 && h <= 90 ? h : 90);
    // Circles of latitude shrink with the cosine, so the same distance spans more degrees of
    // longitude: at latitude 60 a height of 1 degree needs a width of 2. Near a pole the quotient
    // grows without useful limit and is capped at 180, the whole circle. The comparison also
    // catches a negative or undefined quotient.
    const double w = (double)*dlat / std::cos(lat * 0.017453292519943295);
    *dlon = (float)(w >= 0 && w <= 180 ? w : 180);
}

char userDecimalPoint()
{
    // LC_NUMERIC is kept at "C" for the files; the person's own locale is
    // read from the environment.
    const locale_t own = newlocale(LC_NUMERIC_MASK, "", (locale_t)0);
    // The environment may name a locale that is not installed; the point is then the default.
    if (own == (locale_t)0)
        return '.';
    const char* radix = nl_langinfo_l(RADIXCHAR, own);
    // A char holds one byte, so a longer separator cannot be returned and gives way to the point.
    const char point = radix && radix[0] && !radix[1] ? radix[0] : '.';
    freelocale(own);
    return point;
}

// text with its one comma as the decimal point, when the locale writes
// one or when the comma cannot group thousands (not three digits after
// it); otherwise text unchanged.
static std::string withDecimalPoint(const char* text, char point)
{
    std::string s = text ? text : "";
    const size_t comma = s.find(',');
    // Two commas, or a comma beside a point, suggest grouping, so such text is left as typed.
    if (comma == std::string::npos || s.find(',', comma + 1) != std::string::npos ||
        s.find('.') != std::string::npos)
        return s;
    size_t digits = 0;
    // Stops at the string's closing NUL at the latest. The cast is needed because isdigit is
    // undefined for negative char values.
    while (std::isdigit((unsigned char)s[comma + 1 + digits]))
        digits++;
    // "1,5" becomes "1.5" in any locale. "1,500" becomes "1.500" only where the comma is the
    // decimal sign; elsewhere it stays as typed.
    if (point == ',' || digits != 3)
        s[comma] = '.';
    return s;
}

bool parseRadius(const char* text, float* km, char point)
{
    double v = 0;
    const std::string typed = withDecimalPoint(text, point);
    // Zero is accepted. A negative value or one too large for a float is refused, and km is then
    // left unchanged.
    if (!readReal(typed.c_str(), termRules(NF_NONE), &v) || v < 0 || v > FLT_MAX)
        return false;
    *km = (float)v;
    return true;
}

// The box around each selected record with both coordinates, as a term of
// search and in boxes; kept links to those records. false when the
// catalog refuses a box.
static bool nearbyBoxes(PContext* catalog, float km, DBSearch* search,
                        std::vector<CoordBox>* boxes, DBRecordList* kept)
{
    const DBFieldInfo* table = catalog->GetDBHeader();
    // The PDBF numbers belong to the built-in table; the catalog's own table may number the same
    // fields differently.
    const int latField = table->XlateID(&PDBFInfo, PDBFlatitude);
    const int lonField = table->XlateID(&PDBFInfo, PDBFlongitude);
    DBRecord lo(table), hi(table);
    DBRecordList& shown = catalog->Display();
    for (int i = 0; catalog->NextSelected(&i); i++) {
        const DBField& la = PDBgetField(shown[i], PDBFlatitude);
        const DBField& lo_ = PDBgetField(shown[i], PDBFlongitude);
        // Records lacking a coordinate are passed over without failing the search, as are those
        // below whose coordinates are not finite.
        if (la.GetNV() == 0 || lo_.GetNV() == 0)
            continue;
        const float lat = la.GetFloat(0), lon = lo_.GetFloat(0);
        if (!std::isfinite(lat) || !std::isfinite(lon))
            continue;
        float dlat = 0, dlon = 0;
        nearbyHalfSizes(km, lat, &dlat, &dlon);
        const CoordBox b = {lat - dlat, lat + dlat, lon - dlon, lon + dlon};
        lo.SetField(latField, b.lat0);
        lo.SetField(lonField, b.lon0);
        hi.SetField(latField, b.lat1);
        hi.SetField(lonField, b.lon1);
        // Each box is kept in two forms, as a selector and as a CoordBox. Adding to boxes only
        // after the selector was accepted keeps the two in step.
        if (!search->AddSelector(lo, hi, false))
            return false;
        boxes->push_back(b);
        // loadNearby looks these records up again once the display has been refilled.
        kept->NewRecord().Link(&shown[i]);
        gSearchYield();
    }
    return true;
}

static bool askRadius(float* km)
{
    wxString answer;
    asker().AskLine("Find Nearby", "Kilometer search radius", wxString::Format("%f", frad),
                    &answer);
    return parseRadius(answer.utf8_str(), km, userDecimalPoint());
}

bool findNearby()
{
    float km = 0;
    if (!askRadius(&km)) {
        gConfirmResponse = 2;
        if (gMain)
            gMain->ShowMessage("Canceled or invalid value", false);
        return false;
    }
    // Reached only with a radius that parsed, so a canceled or mistyped one leaves the earlier
    // default in place.
    frad = km;
    return loadNearby(frad);
}

bool loadNearby(float km)
{
    PContext* catalog = openCatalog();
    if (!catalog)
        return false;
    DBSearch search(catalog->GetDB());
    std::vector<CoordBox> boxes;
    DBRecordList kept(catalog->Display().GetFieldInfo());
    // Must run before LoadingRecords, because the boxes are made from the records now selected. A
    // failure here leaves the display as it was.
    if (!nearbyBoxes(catalog, km, &search, &boxes, &kept))
        return false;
    gMain->LoadingRecords(nullptr);
    catalog->SetSource("*DB");
    search.Reset();
    // The index gets both the boxes and the query made from them, and its finds go straight into
    // the display list.
    catalogCoordIndex().Find(catalog, boxes, search.GetQuery(), &catalog->Display());
    catalog->SetAlbumShown("");
    gMain->LoadedRecords(0);
    // The records' places in the new list differ from the old ones, so each is found again before
    // it is selected.
    for (int k = kept.GetSize(); k-- > 0;)
        gMain->Select(catalog->Display().FindRecord(kept[k]), true);
    gMain->SelectUpdate();
    return true;
}
