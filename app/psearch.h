// Searching the catalog and the displayed records: the search dialog with
// one or two field conditions, and Find Nearby with its latitude and
// longitude boxes.
//
// A condition is answered in one of two ways, with the same results in the
// cases both can answer:
//   - by the catalog's range search (DBSearch), for "is" and "is between"
//     with a catalog open;
//   - by testing each record (testMatch), for "contains" and whenever no
//     catalog is open.
// Typed terms are values only: they never become formats or commands, and
// a term for a number field must be a whole number (int fields: decimal
// within 32 bits; float fields: a finite number or a fraction a/b), in both
// ways of answering, else the search is invalid.
//
// The logic (SearchQuery, testMatch, the boxes) needs no display; the
// dialog (psearch_dialog.h) only reads its controls into SearchTerms.
#ifndef BV_PSEARCH_H
#define BV_PSEARCH_H

#include <functional>
#include <string>
#include <vector>

#include "dbsearch.h"

class DBField;
class DBFieldInfo;
class DBRecord;

// Selected index of a kind choice.
enum SearchHow { SH_IS = 0, SH_BETWEEN = 1, SH_CONTAINS = 2 };
// Selected index of the join choice.
enum SearchConj { SC_NONE = 0, SC_AND = 1, SC_OR = 2 };
// Longest term accepted, in bytes.
enum { SEARCH_TERMLEN = 1024 };

struct SearchCondition {
    std::string field; // a field name of the search field table
    int how = SH_IS;
    std::string value;
    std::string upper; // upper bound of "is between"
};

// What the dialog holds: one or two conditions and their join.
struct SearchTerms {
    SearchCondition first;
    SearchCondition second;
    int conj = SC_NONE;
};

// The open catalog's field table, or the standard one when none is open.
const DBFieldInfo* SearchFieldTable();

// Names of the table's fields without DBF_NOEDIT, in byte order (upper
// case before lower case).
std::vector<std::string> SearchFieldNames(const DBFieldInfo* table);

// The whole text as a decimal integer within 32 bits (blanks around
// allowed); false otherwise.
bool searchInteger(const char* text, long* out);
// The whole text as a finite number, or a fraction a/b of two; false
// otherwise (also for a zero divisor).
bool searchNumber(const char* text, double* out);

// Whether some value of field matches condition how with term a (and upper
// bound b for SH_BETWEEN); values are compared by the value's own type.
bool testMatch(const DBField& field, int how, const char* a, const char* b);

// Yields to the event loop during long searches; replaceable (tests count
// the calls). The default is the toolkit's safe yield.
extern void (*gSearchYield)();
// Records examined since the last yield; one yield every 501 records.
extern int calls_since_ec;

// The conditions of one search, made ready for either way of answering.
class SearchQuery {
public:
    // Checks terms and prepares the search; may set terms->conj back to
    // SC_NONE when the second value is empty. false when the search is
    // incomplete or invalid (a message says why for a bad field type).
    bool SetQuery(SearchTerms* terms);
    // Whether record meets the prepared conditions; false without a field
    // table.
    bool MatchQuery(const DBRecord& record) const;
    bool UseTestMatch() const { return useTestMatch; }
    const DBQuery* Query() const { return search.GetQuery(); }

    // The Search button: loads the matching catalog records, calling hide
    // (may be empty) once the search is known to be valid. false when no catalog is open or the search is
    // invalid ("Invalid search").
    bool SearchCatalog(SearchTerms* terms, const std::function<void()>& hide);
    // The Select button: selects the matching displayed records. false
    // with fewer than two displayed or an invalid search.
    bool SearchDisplay(SearchTerms* terms, const std::function<void()>& hide);

    // Per-record function of the catalog walk (data: the SearchQuery);
    // 1 when the record was added to the display.
    static int check_rec(DBRecord* record, void* data);

private:
    bool Begin(SearchTerms* t, const std::function<void()>& hide);
    bool TermsValid(const SearchTerms& t) const;
    bool SingleFieldTwice(const SearchTerms& t) const;
    bool BuildQuery(const SearchTerms& t);
    bool FieldValue(int f, const std::string& text, DBField* out, const char* unknownType) const;
    bool TestField(const DBRecord& r, int translated, const SearchCondition& c) const;

    SearchTerms terms;
    const DBFieldInfo* table = nullptr; // the search field table
    bool useTestMatch = false;
    int field1 = -1;
    int field2 = -1;
    DBSearch search;
    // The field indices translated into the last record's table.
    mutable const DBFieldInfo* xlateTable = nullptr;
    mutable int xlate1 = -1;
    mutable int xlate2 = -1;
};

// The report text of field's distinct values in the catalog and the
// display ("<n> values for <description>:\n\n" and one value a line);
// empty when there are none or field is negative.
std::string listValues(int field);

// The half sizes of the box around a point at latitude lat (degrees) for
// radius km: dlat, and dlon widened by 1 / cos(lat); clamped to 90 and 180
// so that no bound is infinite.
void nearbyHalfSizes(float km, float lat, float* dlat, float* dlon);
// The radius typed for Find Nearby: a finite number of at least 0; false
// for anything else ("inf", "nan", "1e999", "abc", "-1", ""). A comma is
// the decimal point where point (the locale's) is one, and wherever it
// cannot group thousands ("3,5"; "1,500" is refused unless point is ',').
bool parseRadius(const char* text, float* km, char point = '.');
// The decimal point of the person's locale (the environment's LC_NUMERIC).
char userDecimalPoint();
// The last radius given during the run, in kilometres.
extern float frad;

// Find Nearby: asks a radius, loads the catalog records in the boxes around
// the selected records and selects those again. true when it loaded.
bool findNearby();
// Its work after the question: the boxes of radius km around the selected
// records loaded and those records selected again. false when no catalog
// is open or the catalog refuses a box (the display is then unchanged).
bool loadNearby(float km);

#endif
