// Record text: a line of field names, then one line per record with the
// values separated by one character. Record text comes from outside
// (pasted, dropped, imported), so every limit is checked.
#include "dbase.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

#include "dmessage.h"

namespace {

const int kNameLine = 2048;   // a name line must end before this many characters
const int kValueBuf = 29999;  // one field's texts with their terminators
const int kBlockArea = 65536; // what one record may take in a database block

// Tests ASCII ranges whatever the locale is. DBFieldID::Read takes the first character that fails
// here as the separator, so a tab, a space or a byte above 127 can become one.
bool name_char(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_';
}

// EOF counts as a line end, so a last line without a line feed is still a record and a loop
// skipping to the line end stops with the input. Of "\r\n" the '\r' ends the line; the '\n' left
// behind reads as an empty line, which DBRecordList::Read passes over.
bool line_end(int c) { return c == '\n' || c == '\r' || c == EOF; }

// Line feeds taken from the record text being read, so a refusal can say
// the line.
thread_local long newlines = 0;

// std::istream::get() and putback() with the same stream states, straight
// from the buffer: building a sentry for every character of a large record
// text cost more than the parsing.
inline int get_char(std::istream& in)
{
    if (!in.good()) {
        in.setstate(std::ios_base::failbit);
        return EOF;
    }
    if (std::ostream* tied = in.tie())
        tied->flush();
    const int c = in.rdbuf()->sbumpc();
    if (c == EOF)
        in.setstate(std::ios_base::eofbit | std::ios_base::failbit);
    else if (c == '\n')
        newlines++;
    return c;
}

void put_back(std::istream& in, char c)
{
    // Only the end-of-input state is dropped, so that a character can go back after the end was
    // met; a stream that failed otherwise still refuses it.
    in.clear(in.rdstate() & ~std::ios_base::eofbit);
    if (!in.good()) {
        in.setstate(std::ios_base::failbit);
        return;
    }
    if (std::ostream* tied = in.tie())
        tied->flush();
    if (in.rdbuf()->sputbackc(c) == EOF)
        in.setstate(std::ios_base::badbit);
    else if (c == '\n')
        newlines--;
}

} // namespace

// ---- writing ----

namespace {

// Bytes a quoted text writes as an escape.
struct EscapeTable {
    // Indexed through unsigned char: where char is signed, a byte above 127 would index before the
    // array.
    bool v[256];
    constexpr EscapeTable() : v()
    {
        v[(unsigned char)'\t'] = v[(unsigned char)'\n'] = v[(unsigned char)'\r'] = true;
        v[(unsigned char)'"'] = v[(unsigned char)'\\'] = true;
    }
};
constexpr EscapeTable escaped;

// Copies whole runs between escapes instead of single characters. For a"b it appends a, then the
// escape \", then b after the loop. Null is written as an empty text. TakeText undoes these
// escapes, so the two must change together.
void append_quoted(std::string* out, const char* text)
{
    out->push_back('"');
    const char* run = text ? text : ""; // characters written as they are
    const char* p = run;
    for (; *p; p++) {
        if (!escaped.v[(unsigned char)*p])
            continue;
        out->append(run, (size_t)(p - run));
        run = p + 1;
        switch (*p) {
        case '\t':
            out->append("\\t", 2);
            break;
        case '\n':
            out->append("\\n", 2);
            break;
        case '\r':
            out->append("\\r", 2);
            break;
        case '"':
            out->append("\\\"", 2);
            break;
        default:
            out->append("\\\\", 2);
        }
    }
    out->append(run, (size_t)(p - run));
    out->push_back('"');
}

void append_int(std::string* out, int x)
{
    // The longest int, -2147483648, takes 11 characters. to_chars writes no terminator, so the
    // text ends at r.ptr.
    char digits[16];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, x);
    out->append(digits, r.ptr);
}

// "%.8e" in the C locale: nine significant digits read back as the same
// float, so an export imported again holds the same values.
void append_float(std::string* out, float x)
{
    char digits[32];
    if (!std::isfinite(x)) {
        const char* name = std::isnan(x) ? "nan" : "inf";
        // signbit also sees the sign of a NaN, which a comparison with zero cannot.
        if (std::signbit(x))
            out->push_back('-');
        out->append(name);
        return;
    }
    // Precision 8 counts the digits after the point, so 0.1f becomes 1.00000001e-01. The longest
    // result, such as -3.40282347e+38, has 15 characters.
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, (double)x,
                                                 std::chars_format::scientific, 8);
    out->append(digits, r.ptr);
}

} // namespace

void quoteString(std::ostream* out, const char* text)
{
    if (!out)
        return;
    std::string quoted;
    append_quoted(&quoted, text);
    out->write(quoted.data(), (std::streamsize)quoted.size());
}

// Appends nothing for a field without values, one value bare, and several as a list in braces: 7
// or {1,2}. The type is checked before the brace goes out, so an unknown type leaves out
// unchanged.
void appendFieldText(std::string* out, const DBField& value)
{
    const int n = value.GetNV() < DB_MAXARRAY ? value.GetNV() : DB_MAXARRAY;
    if (n == 0)
        return;
    const DBDataType t = value.GetDT();
    if (t != DBDTint && t != DBDTfloat && t != DBDTstring) {
        dmessage(DMCparameter, "Unknown data type in operator<<", __FILE__, __LINE__);
        return;
    }
    if (value.GetNV() > 1)
        out->push_back('{');
    for (int i = 0; i < n; i++) {
        if (i)
            out->push_back(',');
        if (t == DBDTint)
            append_int(out, value.GetInt(i));
        else if (t == DBDTfloat)
            append_float(out, value.GetFloat(i));
        else
            append_quoted(out, (const char*)value.GetPointer(i));
    }
    if (value.GetNV() > 1)
        out->push_back('}');
}

// Fields from set on have no stored value but keep their separators, so the columns stay in step
// with the names: of three fields with only the first set to 5, the line is 5, two separators and
// the line feed.
void appendRecordText(std::string* out, const DBRecord& record, char separator)
{
    const int n = record.GetNAlloc();
    int set = 0;
    const DBField* fields = record.StoredFields(&set);
    for (int i = 0; i < n; i++) {
        if (i)
            out->push_back(separator);
        if (i < set)
            appendFieldText(out, fields[i]);
    }
    out->push_back('\n');
}

// Text shorter than least stays in the string for a later call; least 0 writes whatever is left.
// The result tells only whether the stream has gone bad.
bool writeText(std::ostream* out, std::string* text, size_t least)
{
    if (text->size() < least || text->empty())
        return !out->bad();
    out->write(text->data(), (std::streamsize)text->size());
    text->clear();
    return !out->bad();
}

std::ostream& operator<<(std::ostream& out, const DBField& value)
{
    std::string text;
    appendFieldText(&text, value);
    out.write(text.data(), (std::streamsize)text.size());
    return out;
}

void DBFieldID::Write(std::ostream* out, char separator) const
{
    if (!out)
        return;
    for (int i = 0; i < nfields; i++) {
        if (i)
            *out << separator;
        *out << names[i];
    }
    *out << '\n';
}

void DBRecord::Write(std::ostream* out, char separator) const
{
    if (!out)
        return;
    std::string text;
    appendRecordText(&text, *this, separator);
    writeText(out, &text, 0);
}

void DBRecordList::Write(std::ostream* out, char separator) const
{
    // An empty list writes nothing, not even the names: without a table of its own the list takes
    // the one of records[0], which must exist.
    if (!out || size == 0)
        return;
    const DBFieldInfo* t = table ? table : records[0].GetFieldInfo();
    if (t)
        t->Write(out, separator);
    // Records gather here and go out whenever DB_TEXTCHUNK bytes are reached, so the string holds
    // about a chunk plus one record however long the list is. The call after the loop writes the
    // remainder.
    std::string text;
    for (int i = 0; i < size; i++) {
        appendRecordText(&text, records[i], separator);
        writeText(out, &text, DB_TEXTCHUNK);
    }
    writeText(out, &text, 0);
}

// ---- reading names ----

int DBFieldID::Read(std::istream* in, char* separator)
{
    Clear();
    if (!in)
        return -1;
    char line[kNameLine];
    int len = 0;
    for (;;) {
        int c = in->good() ? in->get() : EOF;
        if (line_end(c))
            break;
        // Leaves room for the terminator: 2047 characters fit, one more is refused.
        if (len >= kNameLine - 1) {
            dmessage(DMCdata, "Field name line too long in record text", __FILE__, __LINE__);
            return -1;
        }
        line[len++] = (char)c;
    }
    line[len] = '\0';
    // Without a given separator the line itself decides: "name;id" gives ';', and a line with a
    // single name keeps the tab.
    char sep = separator ? *separator : '\0';
    if (!sep) {
        sep = '\t';
        for (int k = 0; k < len; k++)
            if (!name_char((unsigned char)line[k])) {
                sep = line[k];
                break;
            }
        // These characters belong to the syntax of values and could not be told from separators.
        // strchr also matches its terminator, so a zero byte found as the separator is refused
        // too.
        if (std::strchr("\",\\{}()", sep)) {
            dmessagef(DMCdata, __FILE__, __LINE__,
                      "Unusable separator '%c' in record text field names", sep);
            return -1;
        }
        if (separator)
            *separator = sep;
    }
    char* start = line;
    // Splits the line in place. k runs up to len itself, so the terminator closes the last name
    // just as a separator closes the others.
    for (int k = 0; k <= len; k++) {
        if (line[k] != sep && line[k] != '\0')
            continue;
        const bool end = line[k] == '\0';
        line[k] = '\0';
        // An empty name adds no field, so doubled or trailing separators are passed over here.
        if (*start && NewField(start) < 0) {
            dmessagef(DMCdata, __FILE__, __LINE__,
                      "Cannot use field name '%.63s' in record text", start);
            Clear();
            return -1;
        }
        if (end)
            break;
        start = line + k + 1;
    }
    return nfields;
}

// ---- reading values ----

namespace {

enum ReadMode { RM_NONE, RM_INT, RM_FLOAT, RM_TEXT };

// The values of one field being read.
struct ValueReader {
    // A small state machine fed one character at a time by operator>>. Texts of all values go into
    // buf one after another, each with its terminator, and become numbers or texts only in
    // Convert, once the kind of the whole field is known.
    std::istream& in;
    ReadMode mode = RM_NONE;
    int nvals = 0;
    // Offsets of the values in buf. For {12,5} buf holds 12, a zero, 5, a zero; starts is 0 and 3,
    // and nvals is 2.
    int starts[DB_MAXARRAY];
    int len = 0;
    bool opened = false; // text: the opening quote was seen
    // Set once the value in progress has stored a character, and with it its entry in starts.
    bool collected = false;
    char* buf;

    ValueReader(std::istream& s, char* b) : in(s), buf(b) {}

    // RM_NONE and failbit both make operator>> clear the field, so a caller only has to return the
    // result.
    bool Fail(const char* why)
    {
        if (why)
            dmessage(DMCdata, why, __FILE__, __LINE__);
        in.setstate(std::ios_base::failbit);
        mode = RM_NONE;
        return false;
    }

    void Store(char c)
    {
        if (!collected)
            starts[nvals] = len;
        collected = true;
        buf[len++] = c;
    }

    // Ends the value in progress at c; false when reading is over.
    bool EndValue(int c)
    {
        // No value ended here: either none began, or a comma had nothing after it, as in {1,}.
        // RM_NONE then refuses the whole field. An empty quoted text stores nothing either, but
        // opened lets it through.
        if (!collected && !(mode == RM_TEXT && opened)) {
            if (c != EOF)
                put_back(in, (char)c);
            mode = RM_NONE;
            return false;
        }
        if (!collected)
            starts[nvals] = len;
        buf[len++] = '\0';
        // get_char set failbit together with eofbit. A value ended by the end of input is
        // complete, so failbit has to go or operator>> would refuse it.
        if (c == EOF)
            in.clear(std::ios_base::eofbit);
        nvals++;
        collected = opened = false;
        // Another value is let in only while starts has a place for it.
        if (c == ',' && nvals < DB_MAXARRAY)
            return true;
        if (c == ',')
            return Fail("More than 512 values of a field in record text");
        // A closing brace is used up. Another character, such as the separator or a line end, goes
        // back, because DBRecord::Read looks at it to see whether a column follows.
        if (c != '}' && c != EOF)
            put_back(in, (char)c);
        return false;
    }

    // Handles one character; false when reading is over.
    bool Take(int c)
    {
        // The first character of the first value picks the mode, which then holds for the whole
        // list. An opening brace only gets skipped: its presence is not recorded.
        switch (mode) {
        case RM_NONE:
            if (c == '"') {
                mode = RM_TEXT;
                opened = true;
            } else if ((c >= '0' && c <= '9') || c == '+' || c == '-') {
                mode = RM_INT;
                Store((char)c);
            } else if (c == '.') {
                mode = RM_FLOAT;
                Store((char)c);
            } else if (c != '{')
                return EndValue(c);
            return true;
        case RM_INT:
        case RM_FLOAT:
            // One point or exponent makes the whole field float: {1,2.5} starts as RM_INT and ends
            // as 1.0 and 2.5. The test c > 0 keeps out EOF and the zero byte, which strchr would
            // find as the terminator.
            if (c > 0 && std::strchr("eE.", c)) {
                mode = RM_FLOAT;
                Store((char)c);
            } else if ((c >= '0' && c <= '9') || c == '+' || c == '-')
                Store((char)c);
            else
                return EndValue(c);
            return true;
        case RM_TEXT:
            return TakeText(c);
        }
        return false;
    }

    bool TakeText(int c)
    {
        // After a comma the mode is still RM_TEXT but no quote is open, so the next value must
        // begin with a quote; a number there ends the field as a failure.
        if (!opened) {
            if (c != '"')
                return EndValue(c);
            opened = true;
            return true;
        }
        // The character after the closing quote decides how to go on: a comma leads to the next
        // text, another one ends the field.
        if (c == '"')
            return EndValue(get_char(in));
        if (c == EOF)
            return Fail("Missing closing quote in record text");
        if (c == '\\') {
            // An escaped character without a meaning of its own stands for itself, which covers
            // the quote and the backslash. An escaped line feed stores nothing and the text goes
            // on in the next line. At the end of input the next Take gets EOF and reports the
            // missing quote.
            int e = get_char(in);
            if (e == 'r')
                Store('\r');
            else if (e == 't')
                Store('\t');
            else if (e == 'n')
                Store('\n');
            else if (!line_end(e))
                Store((char)e);
            else if (e == EOF)
                in.clear(std::ios_base::eofbit);
            return true;
        }
        Store((char)c);
        return true;
    }

    bool Convert(DBField& f)
    {
        if (mode == RM_TEXT) {
            const char* texts[DB_MAXARRAY];
            for (int i = 0; i < nvals; i++)
                texts[i] = buf + starts[i];
            f.Set(texts, nvals);
            return true;
        }
        if (mode == RM_INT) {
            int v[DB_MAXARRAY];
            for (int i = 0; i < nvals; i++) {
                // strtol sets errno but does not reset it. Where long has 64 bits, 3000000000
                // raises no ERANGE, so the int limits are compared as well.
                errno = 0;
                long x = std::strtol(buf + starts[i], nullptr, 10);
                if (errno == ERANGE || x > INT_MAX || x < INT_MIN)
                    return Fail("Integer out of range in record text");
                v[i] = (int)x;
            }
            f.Set(v, nvals);
            return true;
        }
        float v[DB_MAXARRAY];
        for (int i = 0; i < nvals; i++) {
            double x = std::strtod(buf + starts[i], nullptr);
            // Converting a double beyond the float range is undefined in C++, so such a value is
            // turned into an infinity explicitly.
            v[i] = x > FLT_MAX ? HUGE_VALF : x < -FLT_MAX ? -HUGE_VALF : (float)x;
        }
        f.Set(v, nvals); // zeroes infinities with a warning
        return true;
    }
};

char valuebuf[kValueBuf];

} // namespace

std::istream& operator>>(std::istream& in, DBField& value)
{
    ValueReader r(in, valuebuf);
    for (;;) {
        // Checked before each character, as one Take adds at most one byte, either a character or
        // a terminator. The last step allowed starts at length 29996 and ends at 29997, still
        // inside the buffer.
        if (r.len >= kValueBuf - 2) {
            r.Fail("Field value too long in record text");
            break;
        }
        // Once the input has ended, EOF is passed on without calling get_char, which would set
        // failbit again.
        if (!r.Take(in.good() ? get_char(in) : EOF))
            break;
    }
    // The order matters: Convert runs only when a kind and at least one value are known, and it
    // may still refuse. On every failure the field is left cleared and failbit tells the caller.
    if (r.mode == RM_NONE || r.nvals == 0 || in.fail() || !r.Convert(value)) {
        value.Clear();
        in.setstate(std::ios_base::failbit);
    }
    return in;
}

// ---- reading records ----

namespace {

// The line of the record being read by DBRecordList::Read, 0 elsewhere.
thread_local long record_line = 0;

// " at line N" when the line is known.
std::string at_line()
{
    return record_line > 0 ? " at line " + std::to_string(record_line) : std::string();
}

// A whole value of integral type or not, read as what its field holds:
// people and other programs write a decimal without its point ("100" for
// ASA) and a count with one ("3.0"). false when the kinds cannot meet (text
// for a number, a fraction or a too big value for a whole number).
bool fit_kind(DBField& f, DBDataType want)
{
    const DBDataType have = f.GetDT();
    if (want == DBDTunknown || want == have)
        return true;
    const int n = f.GetNV();
    if (want == DBDTfloat && have == DBDTint) {
        // Above 16777216 a float no longer holds every whole number: 16777217 becomes 16777216.
        float v[DB_MAXARRAY];
        for (int i = 0; i < n; i++)
            v[i] = (float)f.GetInt(i);
        f.Set(v, n);
        return true;
    }
    if (want == DBDTint && have == DBDTfloat) {
        int v[DB_MAXARRAY];
        for (int i = 0; i < n; i++) {
            const float x = f.GetFloat(i);
            // INT_MAX has no exact float, so the upper limit is 2147483648, got by negating
            // INT_MIN as a float, and is itself excluded. A NaN differs from its own trunc and
            // fails the first test; an infinity fails a range test.
            if (x != std::trunc(x) || x < (float)INT_MIN || x >= -(float)INT_MIN)
                return false;
            v[i] = (int)x;
        }
        f.Set(v, n);
        return true;
    }
    return false;
}

void wrong_kind(const char* field)
{
    dmessagef(DMCdata, __FILE__, __LINE__, "Wrong kind of value for field %s in record text%s",
              field, at_line().c_str());
}

// Each value of r (of the table read from the text) made the kind its
// field in table holds; false, said with the field and line, when one
// cannot be.
bool fit_record(DBRecord* r, const DBFieldInfo* table)
{
    const DBFieldInfo* read = r->GetFieldInfo();
    // With one and the same table DBRecord::Read has already checked the kinds.
    if (!table || !read || read == table)
        return true;
    for (int i = 0; i < r->GetNAlloc(); i++) {
        const DBField& f = (*r)[i];
        // Field i of the text's table has its own place j in the target table. Fields that the
        // target lacks and empty fields are left as they are.
        const int j = DBFieldID::XlateID(table, read, i);
        if (f.GetNV() == 0 || j < 0)
            continue;
        // Works on a copy, and the record is changed only where the kind really became another.
        DBField fitted = f;
        if (!fit_kind(fitted, (DBDataType)table->GetDetails(j)->type)) {
            wrong_kind(table->GetName(j));
            return false;
        }
        if (fitted.GetDT() != f.GetDT())
            r->SetField(i, fitted);
    }
    return true;
}

// Bytes the record's values would take in a database block.
long block_bytes(const DBRecord& r)
{
    // Eight bytes for each field, then the data that goes outside them: texts with terminators and
    // lists of numbers at four bytes a value, rounded up to a multiple of four. A single number
    // adds nothing. A number, the text abcd and three floats make 24 + 0 + 8 + 12 = 44.
    long total = 8L * r.GetNFields();
    for (int i = 0; i < r.GetNAlloc(); i++) {
        const DBField& f = r[i];
        long n = 0;
        if (f.GetDT() == DBDTstring)
            for (int k = 0; k < f.GetNV(); k++)
                n += (long)std::strlen(f.GetString(k)) + 1;
        else if (f.GetNV() > 1)
            n = 4L * f.GetNV();
        total += (n + 3) & ~3L;
    }
    return total;
}

} // namespace

int DBRecord::Read(std::istream* in, char separator)
{
    if (link && link->state != 0) {
        dmessage(DMCparameter, "Attempt to read into read-only record", __FILE__, __LINE__);
        return 0;
    }
    if (!table || !in)
        return 0;
    if (!link && !Init(table, fixed))
        return 0;
    link->Init(table->GetNFields());
    // A state left by an earlier read is dropped, or the first get_char would give EOF at once.
    in->clear();
    int nread = 0;
    const int sep = (unsigned char)separator; // as get() returns it
    // Starts as if a separator had just been read, so the loop condition lets the first column in.
    // Later columns are read only when the one before ended in a separator.
    int last = sep;
    for (int i = 0; i < link->allocated && last == sep; i++) {
        last = get_char(*in);
        if (line_end(last) || last == '}') {
            if (last == '}')
                put_back(*in, '}');
            break;
        }
        // A separator right at the start of a column means an empty field; last still equals sep,
        // so the next column follows.
        if (last == sep)
            continue;
        put_back(*in, (char)last);
        // A reference, so fit_kind below converts the value in the record itself.
        DBField& f = link->fields[i];
        *in >> f;
        if (in->fail()) {
            link->Init(0);
            return -1;
        }
        last = get_char(*in);
        const DBFDetails* d = table->GetDetails(i);
        // A field without a declared type (a table read from a name line)
        // takes any value.
        if (d->type != DBDTunknown &&
            (!fit_kind(f, (DBDataType)d->type) || (f.GetNV() > 1 && !(d->flags & DBF_ARRAY)))) {
            wrong_kind(table->GetName(i));
            link->Init(0);
            return -1;
        }
        nread++;
    }
    // The line has more columns than the table has fields; the surplus is dropped up to the line
    // end, so the next call starts on a new record.
    if (last == sep) {
        int c;
        do
            c = get_char(*in);
        while (!line_end(c));
    } else if (!line_end(last) && last != '}')
        put_back(*in, (char)last);
    // Tells an empty line, which gives 0 and can be passed over, from the end of input or a stray
    // brace, which gives -1 and stops DBRecordList::Read.
    if (nread == 0 && last != '\n' && last != '\r')
        return -1;
    if (block_bytes(*this) > kBlockArea) {
        dmessage(DMCdata, "Record too big for a database block in record text", __FILE__, __LINE__);
        link->Init(0);
        return -1;
    }
    return nread;
}

int DBRecordList::Read(std::istream* in, char* separator, DBFieldInfo* parsing)
{
    if (!parsing && !table)
        return -1;
    if (!in)
        return 0;
    // Takes the names of the text when the caller gave no table for parsing. Its fields have no
    // declared type, so the check against the list's own table is left to fit_record.
    DBFieldInfo fresh;
    DBFieldInfo* t = parsing ? parsing : &fresh;
    char sep = separator ? *separator : '\0';
    // Names are read only into a table without fields; with a filled one the stream must already
    // stand at the first record.
    if (t->GetNFields() == 0) {
        int r = t->Read(in, &sep);
        if (r <= 0)
            return r;
    }
    if (!sep)
        sep = '\t';
    if (separator)
        *separator = sep;
    DBRecord reader;
    reader.Init(t, true);
    int added = 0;
    const long start = newlines;
    while (in->good()) {
        record_line = 2 + newlines - start;
        int n = reader.Read(in, sep);
        // A record that cannot be read ends the reading, since the place in the text is no longer
        // known. Records added before it stay and are counted.
        if (n < 0)
            break;
        // A record that was read in full but does not fit the list's table is left out alone; the
        // stream stands at the next one, so reading goes on.
        if (n == 0 || (table && t != table && !fit_record(&reader, table)))
            continue;
        const int old = size;
        DBRecord& r = NewRecord();
        // NewRecord shows failure only by size not growing, and then r must not be filled.
        if (size != old + 1)
            break;
        r = reader;
        added++;
    }
    record_line = 0;
    return added;
}
