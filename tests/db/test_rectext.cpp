/*
 * Checks the text form of field values, records and record lists by writing them to string streams
 * and reading text back. One constant table describes the records, and its field IDs index the
 * results. The layers build on each other: values are quoted and escaped so that a record stays on
 * one line, a record is a row of separated values, and a list is a line of field names followed by
 * records. Where input is refused, the tests check the return value, what is left in the object
 * and often the message caught by a MessageCapture.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dbase.h"
#include "support/msgcapture.h"

namespace {

// These IDs follow the order of the Field() calls in Table, so both must change together. After a
// swap, GetField(NBytes) would look at another column.
enum { File, NBytes, Latitude, Keyword, Any };

// Has single fields of each basic type, a string array, and an array field of unknown type. That
// last one keeps the type of whatever it reads: later tests find both the integer 3 and the
// decimal 2.5 in Any.
struct Table : DBFieldInfo {
    Table()
    {
        Field("File", DBDTstring);
        Field("NBytes", DBDTint);
        Field("Latitude", DBDTfloat);
        Field("Keyword", DBDTstring, nullptr, DBF_ARRAY);
        Field("Any", DBDTunknown, nullptr, DBF_ARRAY);
    }
};
// Records and lists are given a pointer to this object, so it has to outlive them all. At
// namespace scope it does.
const Table table;

std::string write_value(const DBField& f)
{
    std::ostringstream o;
    o << f;
    return o.str();
}

// Reads one value from text; returns the field and whether it failed.
bool read_value(const std::string& text, DBField* f)
{
    std::istringstream in(text);
    in >> *f;
    // Testing fail() and not good() matters here: reading "12" runs into the end of the text and
    // sets eofbit, yet the value was read correctly.
    return !in.fail();
}

TEST(RecordText, ValueForms)
{
    DBField f;
    // A field without a value writes nothing at all, which is what leaves an empty column in a
    // record line.
    EXPECT_EQ(write_value(f), "");
    f.Set(-42);
    EXPECT_EQ(write_value(f), "-42");
    f.Set(1.5f);
    EXPECT_EQ(write_value(f), "1.50000000e+00");
    f.Set(-0.002f);
    // Nine significant digits are enough to tell any two floats apart, so the text shows the
    // nearest float to -0.002 and not the decimal as typed.
    EXPECT_EQ(write_value(f), "-2.00000009e-03");
    f.Set("a.jpg");
    EXPECT_EQ(write_value(f), "\"a.jpg\"");
    const char* kw[] = {"x", "y"};
    f.Set(kw, 2);
    EXPECT_EQ(write_value(f), "{\"x\",\"y\"}");
    int v[] = {1, -2, 3};
    f.Set(v, 3);
    EXPECT_EQ(write_value(f), "{1,-2,3}");
    f.Set("tab\tnl\ncr\rq\"bs\\");
    EXPECT_EQ(write_value(f), "\"tab\\tnl\\ncr\\rq\\\"bs\\\\\"");

    // The stream's own format is restored after a float.
    std::ostringstream o;
    // If the scientific format stayed switched on, 2.5 would come out with an exponent; if the
    // precision stayed changed, later numbers on the caller's stream could gain digits.
    o.precision(3);
    o << DBField(2.0f) << ' ' << 2.5;
    EXPECT_EQ(o.str(), "2.00000000e+00 2.5");
}

TEST(RecordText, QuotedTexts)
{
    struct Case {
        const char* text;
        const char* quoted;
    };
    // A null pointer is quoted like an empty text. Tab, line feed, carriage return, quote and
    // backslash each become a backslash pair, while bytes above 127 pass through unchanged.
    const Case cases[] = {
        {nullptr, "\"\""},
        {"", "\"\""},
        {"plain text, no escapes", "\"plain text, no escapes\""},
        {"\\start", "\"\\\\start\""},
        {"\t\n\r\"\\", "\"\\t\\n\\r\\\"\\\\\""},
        {"a\"\"b", "\"a\\\"\\\"b\""},
        {"\xe9t\xe9\t\xff", "\"\xe9t\xe9\\t\xff\""},
    };
    for (const Case& c : cases) {
        std::ostringstream o;
        quoteString(&o, c.text);
        EXPECT_EQ(o.str(), c.quoted) << (c.text ? c.text : "(null)");
    }
}

TEST(RecordText, ValueReading)
{
    struct Case {
        const char* text;
        bool ok;
        DBDataType type;
        std::vector<std::string> values;
    };
    // One decimal turns a whole list into floats, but numbers and strings do not mix. A lone minus
    // sign reads as 0, a number too large for an int fails, and so does a blank after a comma.
    // Inside quotes a raw line feed is kept, while a backslash before a line feed removes both,
    // joining the lines.
    const Case cases[] = {
        {"{1,2.5}", true, DBDTfloat, {"1.0000000e+00", "2.5000000e+00"}},
        {"{1,\"a\"}", false, DBDTunknown, {}},
        {".5", true, DBDTfloat, {"5.0000000e-01"}},
        {"1e3", true, DBDTfloat, {"1.0000000e+03"}},
        {"-", true, DBDTint, {"0"}},
        {"abc", false, DBDTunknown, {}},
        {"\"\"", true, DBDTstring, {""}},
        {"\"a\\tb\"", true, DBDTstring, {"a\tb"}},
        {"\"line\nnext\"", true, DBDTstring, {"line\nnext"}},
        {"\"join\\\nme\"", true, DBDTstring, {"joinme"}},
        {"{\"a\",\"b\"}", true, DBDTstring, {"a", "b"}},
        {"\"open", false, DBDTunknown, {}},
        {"99999999999", false, DBDTunknown, {}},
        {"{1, 2}", false, DBDTunknown, {}},
        {"12", true, DBDTint, {"12"}},
    };
    bvtest::MessageCapture mc;
    for (const auto& c : cases) {
        DBField f;
        // The field starts with a value so that a failed read can be seen to clear it: the refused
        // cases expect an unknown type and no values, not the old 7.
        f.Set(7);
        EXPECT_EQ(read_value(c.text, &f), c.ok) << c.text;
        EXPECT_EQ(f.GetDT(), c.type) << c.text;
        std::vector<std::string> got;
        // GetString() formats numbers too, with one digit fewer than the stream operator: 2.5
        // gives 2.5000000e+00 here but 2.50000000e+00 when written.
        for (int i = 0; i < f.GetNV(); i++)
            got.push_back(f.GetString(i));
        EXPECT_EQ(got, c.values) << c.text;
    }
}

TEST(RecordText, ListLimits)
{
    // Builds a list of n ascending numbers without blanks, for example {0,1,2} for n = 3.
    auto list = [](int n) {
        std::string s = "{";
        for (int i = 0; i < n; i++)
            s += (i ? "," : "") + std::to_string(i);
        return s + "}";
    };
    bvtest::MessageCapture mc;
    DBField f;
    EXPECT_TRUE(read_value(list(512), &f));
    EXPECT_EQ(f.GetNV(), 512);
    // One value past the limit refuses the whole list; the first 512 are not kept.
    EXPECT_FALSE(read_value(list(513), &f));
    EXPECT_EQ(f.GetNV(), 0);
    EXPECT_TRUE(mc.Contains(DMCdata, "More than 512 values"));
    std::string longtext = "\"" + std::string(40000, 'x') + "\"";
    EXPECT_FALSE(read_value(longtext, &f));
    EXPECT_TRUE(mc.Contains(DMCdata, "Field value too long"));
    // A text of 29,990 characters must still fit, so the limit on length lies between this one and
    // the 40,000 refused above.
    EXPECT_TRUE(read_value("\"" + std::string(29990, 'y') + "\"", &f));
}

TEST(RecordText, NameLines)
{
    struct Case {
        std::string line;
        char given;
        int want;
        char sep;
        std::vector<std::string> names;
    };
    // A given separator of 0 asks Read() to find one in the line. Semicolon, tab and bar are
    // found, a comma is not, and a single name falls back to tab. Empty names between or around
    // separators are skipped. A repeated name refuses the line, and a refused line leaves no names
    // behind.
    const Case cases[] = {
        {"File,Subject\n", 0, -1, 0, {}},
        {"File;Subject\n", 0, 2, ';', {"File", "Subject"}},
        {"A\t\tB\n", 0, 2, '\t', {"A", "B"}},
        {"\tA\tB\t\n", '\t', 2, '\t', {"A", "B"}},
        {"Single\n", 0, 1, '\t', {"Single"}},
        {"A\tA\n", 0, -1, '\t', {}},
        {"A b\tC\n", '\t', -1, '\t', {}}, // a blank belongs to the name
        {"A|B\r\n", 0, 2, '|', {"A", "B"}},
        {"\n", 0, 0, '\t', {}},
        {std::string(2047, 'a'), 0, -1, 0, {}}, // too long a name
        {std::string(2048, 'a'), 0, -1, 0, {}}, // no line end in time
    };
    bvtest::MessageCapture mc;
    for (const auto& c : cases) {
        std::istringstream in(c.line);
        DBFieldID t;
        char sep = c.given;
        EXPECT_EQ(t.Read(&in, &sep), c.want) << c.line.substr(0, 20);
        // The separator is compared just for lines that were accepted; after a failure its value
        // is left open.
        if (c.want >= 0) {
            EXPECT_EQ(sep, c.sep) << c.line;
        }
        std::vector<std::string> names;
        for (int i = 0; i < t.GetNFields(); i++)
            names.push_back(t.GetName(i));
        EXPECT_EQ(names, c.names) << c.line.substr(0, 20);
    }
    // The 129 short names take 535 bytes, far fewer than the longest lines above, and are still
    // refused as a whole. The separator pointer may be null.
    std::string many;
    for (int i = 0; i < 129; i++)
        many += "N" + std::to_string(i) + "\t";
    std::istringstream in(many);
    DBFieldID t;
    EXPECT_EQ(t.Read(&in, nullptr), -1);
    EXPECT_EQ(t.GetNFields(), 0);
    EXPECT_EQ(t.Read(nullptr, nullptr), -1);
}

// Leaves Any unset on purpose, so that the written record ends in an empty column and four of the
// five fields count as assigned.
DBRecord sample()
{
    DBRecord r(&table);
    r.SetField(File, "a.jpg");
    r.SetField(NBytes, 1024);
    r.SetField(Latitude, 1.5f);
    const char* kw[] = {"x", "y"};
    r.SetField(Keyword, kw, 2);
    return r;
}

TEST(RecordText, RecordRoundTrip)
{
    DBRecord r = sample();
    std::ostringstream o;
    r.Write(&o, '\t');
    // Each unset field still gets its column: the tab before the line feed is followed by the
    // empty Any.
    EXPECT_EQ(o.str(), "\"a.jpg\"\t1024\t1.50000000e+00\t{\"x\",\"y\"}\t\n");
    std::istringstream in(o.str());
    DBRecord back(&table);
    EXPECT_EQ(back.Read(&in, '\t'), 4);
    EXPECT_TRUE(back == r);

    DBRecord odd(&table);
    // Without escapes, the line feed in this value would end the record early and the tab would
    // start a new column.
    odd.SetField(File, "tab\tnl\nq\"bs\\");
    std::ostringstream o2;
    odd.Write(&o2, '\t');
    std::istringstream in2(o2.str());
    DBRecord back2(&table);
    EXPECT_EQ(back2.Read(&in2, '\t'), 1);
    EXPECT_STREQ(back2[File].GetString(), "tab\tnl\nq\"bs\\");
}

// Collects the result of each Read() up to and including the first negative one, so expected lists
// normally end in -1. The cap of 20 rounds keeps the loop finite should Read() stop reporting the
// end. With a non-null out, the record of the failed last read is stored too.
std::vector<int> read_lines(const std::string& text, char sep, std::vector<DBRecord>* out)
{
    std::istringstream in(text);
    std::vector<int> results;
    for (int i = 0; i < 20; i++) {
        DBRecord r(&table);
        int n = r.Read(&in, sep);
        results.push_back(n);
        if (out)
            out->push_back(r);
        if (n < 0)
            break;
    }
    return results;
}

TEST(RecordText, RecordLines)
{
    bvtest::MessageCapture mc;
    std::vector<DBRecord> recs;
    // The results count assigned fields, not columns. The empty second column leaves the first
    // record with 2 and NBytes unset; a short line gives 1; the seven columns of the third line
    // give 5, as those beyond the table are dropped.
    EXPECT_EQ(read_lines("\"a\"\t\t1.5\n\"b\"\n\"c\"\t1\t2.0\t\"k\"\t3\t\"extra\"\t9\n", '\t', &recs),
              (std::vector<int>{2, 1, 5, -1}));
    EXPECT_EQ(recs[0].GetField(NBytes), nullptr);
    EXPECT_EQ(recs[0][Latitude].GetFloat(), 1.5f);
    EXPECT_EQ(recs[1].GetNAssigned(), 1);
    EXPECT_EQ(recs[2][Any].GetInt(), 3);

    struct Case {
        const char* text;
        std::vector<int> results;
    };
    // A single record treats CR and LF as two line ends, so each CR LF adds an empty record with
    // result 0. A closing brace stops reading with -1, just like the end of the text.
    const Case cases[] = {
        {"abc\n", {-1}},                   // bare word
        {"\"a\"\t2.5\n", {-1}},            // float for an int field
        {"{\"a\",\"b\"}\n", {-1}},         // list for a single field
        {"\"a\"\r\n\"b\"\r\n", {1, 0, 1, 0, -1}},
        {"\n\n", {0, 0, -1}},
        {"}", {-1}},
        {"\"a\"\n}\n", {1, -1}},
        {"\"a\"", {1, -1}},                // no final line feed
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_lines(c.text, '\t', nullptr), c.results) << c.text;

    DBRecord ro = sample();
    ro.SetReadOnly(true);
    std::istringstream in("\"z\"\n");
    // A read-only record gives 0 and a message, not the -1 used for bad text.
    EXPECT_EQ(ro.Read(&in, '\t'), 0);
    EXPECT_TRUE(mc.Contains(DMCparameter, "Attempt to read into read-only record"));
}

TEST(RecordText, OversizedRecordRefused)
{
    // Three texts of 25,000 bytes each fit the value buffer one by one but
    // not one database block together.
    std::string big = "\"" + std::string(25000, 'b') + "\"";
    // The three tabs skip NBytes and Latitude, which puts the texts into File, Keyword and Any.
    // The refusal must also undo the fields that did fit.
    std::string line = big + "\t\t\t{" + big + "}\t" + big + "\n";
    bvtest::MessageCapture mc;
    std::istringstream in(line);
    DBRecord r(&table);
    EXPECT_EQ(r.Read(&in, '\t'), -1);
    EXPECT_TRUE(mc.Contains(DMCdata, "Record too big"));
    EXPECT_EQ(r.GetNAssigned(), 0);
}

TEST(RecordText, Lists)
{
    DBRecordList list(&table);
    list.NewRecord() = sample();
    DBRecord& second = list.NewRecord();
    second.SetField(File, "b.jpg");
    list.NewRecord(); // no fields: an empty line
    std::ostringstream o;
    list.Write(&o, '\t');
    EXPECT_EQ(o.str().substr(0, 30), "File\tNBytes\tLatitude\tKeyword\tA");

    // Into another table: names are matched, unknown names dropped.
    DBFieldInfo other;
    other.Field("Keyword", DBDTstring, nullptr, DBF_ARRAY);
    other.Field("File", DBDTstring);
    // The new table has Keyword as 0 and File as 1, so the columns have to be matched by name, not
    // by position. Reading appends: the record made beforehand stays first.
    DBRecordList back(&other);
    back.NewRecord().SetField(1, "kept");
    std::istringstream in(o.str());
    char sep = 0;
    // The empty record was written as an empty line and is not counted or added on reading, hence
    // 2 and a size of 3.
    EXPECT_EQ(back.Read(&in, &sep), 2);
    EXPECT_EQ(sep, '\t');
    ASSERT_EQ(back.GetSize(), 3);
    EXPECT_STREQ(back[0][1].GetString(), "kept");
    EXPECT_STREQ(back[1][1].GetString(), "a.jpg");
    EXPECT_EQ(back[1][0].GetNV(), 2);
    EXPECT_STREQ(back[2][1].GetString(), "b.jpg");

    // A '}' ends the records and stays unread.
    std::istringstream braced("File\n\"x\"\n\"y\"\n}rest");
    DBRecordList l2(&table);
    EXPECT_EQ(l2.Read(&braced, nullptr), 2);
    EXPECT_EQ(braced.get(), '}');

    // A parsing table with fields reads no name line.
    DBRecordList l3(&table);
    std::istringstream data("\"p\"\t5\n");
    DBFieldInfo cols(table);
    char tab = '\t';
    // The separator has to be passed in here, since there is no name line to find it in.
    EXPECT_EQ(l3.Read(&data, &tab, &cols), 1);
    EXPECT_EQ(l3[0][NBytes].GetInt(), 5);

    // A list without a table cannot take records and returns -1, while a null stream simply yields
    // 0 records.
    DBRecordList none;
    std::istringstream x("A\n");
    EXPECT_EQ(none.Read(&x, nullptr), -1);
    EXPECT_EQ(l3.Read(nullptr, nullptr), 0);
    std::istringstream bad("A,B\n");
    EXPECT_EQ(l3.Read(&bad, nullptr), -1);
    std::ostringstream nothing;
    DBRecordList().Write(&nothing, '\t');
    EXPECT_EQ(nothing.str(), "");
}

// Decimals as people and other programs write them: a whole number in a
// decimal field and a decimal without a fraction in a whole one are their
// values; what is neither refuses its record, naming field and line.
TEST(RecordText, WholeNumbersAreDecimalsValues)
{
    bvtest::MessageCapture mc;
    std::vector<DBRecord> recs;
    EXPECT_EQ(read_lines("\"a\"\t4.0\t100\n", '\t', &recs), (std::vector<int>{3, -1}));
    EXPECT_EQ(recs[0][NBytes].GetDT(), DBDTint);
    EXPECT_EQ(recs[0][NBytes].GetInt(), 4);
    EXPECT_EQ(recs[0][Latitude].GetDT(), DBDTfloat);
    EXPECT_EQ(recs[0][Latitude].GetFloat(), 100.f);

    // Names read from the text, values kept as the list's table holds them.
    const std::string text = "File\tLatitude\tNBytes\tAny\n"
                             "\"a\"\t100\t4.0\t7\n"
                             "\"b\"\t1e2\t3\t2.5\n"
                             "\"c\"\t4\t2.5\n"
                             "\"d\"\t\"x\"\t1\n"
                             "\"e\"\t100.0\t1.000000e+02\n"
                             "\"f\"\t-4\t{1}\n";
    DBRecordList list(&table);
    std::istringstream in(text);
    char sep = 0;
    EXPECT_EQ(list.Read(&in, &sep), 4);
    ASSERT_EQ(list.GetSize(), 4);
    const struct {
        const char* file;
        float latitude;
        int nbytes;
    } want[] = {{"a", 100.f, 4}, {"b", 100.f, 3}, {"e", 100.f, 100}, {"f", -4.f, 1}};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(want[i].file);
        EXPECT_STREQ(list[i][File].GetString(), want[i].file);
        ASSERT_EQ(list[i][Latitude].GetDT(), DBDTfloat);
        EXPECT_EQ(list[i][Latitude].GetFloat(), want[i].latitude);
        ASSERT_EQ(list[i][NBytes].GetDT(), DBDTint);
        EXPECT_EQ(list[i][NBytes].GetInt(), want[i].nbytes);
    }
    EXPECT_EQ(list[0][Any].GetInt(), 7);
    EXPECT_EQ(list[1][Any].GetFloat(), 2.5f);
    EXPECT_TRUE(mc.Contains(DMCdata, "Wrong kind of value for field NBytes in record text at line 4"))
        << mc.Dump();
    EXPECT_TRUE(mc.Contains(DMCdata, "Wrong kind of value for field Latitude in record text at line 5"))
        << mc.Dump();
}

// An export imported again holds the same values: positions and other
// decimals are written with the digits that read back the same float.
TEST(RecordText, DecimalsReadBackTheSame)
{
    std::vector<float> values = {13.3777008f, 51.4999962f, -122.419403f, 1e-7f, 3.4e38f,
                                 0.1f, 16777217.f, -0.f};
    unsigned seed = 12345;
    for (int i = 0; i < 20000; i++) {
        // A fixed seed gives the same values on each run. The top 24 of 32 bits fit a float
        // exactly, and scaling maps them to the range from -180 up to 180. The first step gives
        // 3554416254, shifted to 13884438, which is about 0.8276 of the range and so roughly
        // 117.93.
        seed = seed * 1103515245u + 12345u;
        values.push_back(((float)(seed >> 8) / (float)(1u << 24) - 0.5f) * 360.f);
    }
    DBRecordList list(&table);
    for (float v : values)
        list.NewRecord().SetField(Latitude, v);
    std::stringstream text;
    list.Write(&text, '\t');
    DBRecordList back(&table);
    char sep = 0;
    ASSERT_EQ(back.Read(&text, &sep), (int)values.size());
    // Differences are counted and checked once, so a wrong digit count would not print thousands
    // of failures.
    int moved = 0;
    for (size_t i = 0; i < values.size(); i++)
        moved += back[(int)i][Latitude].GetFloat() != values[i];
    EXPECT_EQ(moved, 0);
}

TEST(RecordText, CrLfReadsTheSame)
{
    const std::string lf = "File\tNBytes\n\"a\"\t1\n\"b\"\t2\n";
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The list drops the empty records that CR LF produces at record level, so both texts give two
    // records and the same index for "b".
    for (const std::string& text : {lf, crlf}) {
        DBRecordList l(&table);
        std::istringstream in(text);
        EXPECT_EQ(l.Read(&in, nullptr), 2);
        EXPECT_EQ(l[1][NBytes].GetInt(), 2);
    }
}

} // namespace

namespace {

TEST(RecordText, SeparatorAboveAscii)
{
    // A separator byte above 127 is a negative char but a positive get().
    const std::string text = "File\x89NBytes\n\"a\"\x89" "5\n\"b\"\x89" "6\n";
    DBRecordList l(&table);
    std::istringstream in(text);
    char sep = 0;
    EXPECT_EQ(l.Read(&in, &sep), 2);
    // Compared as char on both sides; where char is signed, the byte is -119 here but 137 from
    // get(), so a mixed comparison would miss it.
    EXPECT_EQ(sep, '\x89');
    EXPECT_EQ(l[1][NBytes].GetInt(), 6);
}

} // namespace
