/*
 * Reads and writes settings as "name = value" text through a chain of links, each tying a name to
 * storage that the link does not free: ints, floats, zero-ended strings packed in one buffer, or
 * an object with its own reader and writer callbacks. ScanVars clears the counts, then has ScanVar
 * read a name, find its link and hand the value to the reader for its kind, skipping unknown
 * names. WriteVars does the reverse for variables that are set. The shared state is nset: the
 * number of values held, or a negative number after a failed read. Chain operations start at the
 * link they are called on, so call them on the head.
 */
#include "dbhlink.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bvcompat.h"
#include "dmessage.h"
#include "pstrings.h"

namespace {

const int NAME_SIZE = 128;      // longest name is 127 characters
const int LINE_SIZE = 2048;     // longest value line is 2047 characters
const int QUOTED_SIZE = 4096;   // longest quoted string is 4095 characters
const int MAX_SKIP_DEPTH = 256; // nesting of skipped unknown blocks

inline bool is_white(int c) { return c != EOF && std::isspace(c); }

// Reads the rest of a line without its break; false when the line is
// longer than LINE_SIZE - 1 or nothing at all could be read.
bool read_line(std::istream* in, char* line)
{
    int n = 0, c;
    while ((c = in->get()) != EOF && c != '\n') {
        // The character just read is lost and the rest of the line stays in the stream, so callers
        // treat this as an error and do not read on.
        if (n >= LINE_SIZE - 1)
            return false;
        line[n++] = static_cast<char>(c);
    }
    line[n] = '\0';
    // An empty line counts as read, with line set to ""; ReadVal rejects it separately.
    return n > 0 || c == '\n';
}

// Reads the next variable name into name; false at the end of the block,
// at the end of input or on a syntax error.
bool scan_var_name(std::istream* in, char* name)
{
    int c;
    for (;;) {
        c = in->get();
        if (c == EOF) {
            dmessage(DMCwarning, "Unexpected EOF in settings", __FILE__, __LINE__);
            return false;
        }
        // A single '/' is enough to start a comment, which runs to the end of the line.
        if (c == '#' || c == '/')
            in->ignore(1024, '\n');
        else if (!is_white(c))
            break;
    }
    if (c == '}') {
        // Drops the rest of the line, such as the "// name" comment that WriteOpaque puts after a
        // closing brace.
        in->ignore(256, '\n');
        return false;
    }
    if (c == '=') {
        dmessage(DMCdata, "Missing variable name in settings", __FILE__, __LINE__);
        return false;
    }
    if (!std::isalpha(c) && c != '_') {
        dmessagef(DMCdata, __FILE__, __LINE__, "Unexpected character ('%c') in settings", c);
        return false;
    }
    int n = 0;
    while (c != EOF && !is_white(c) && c != '=') {
        if (n >= NAME_SIZE - 1) {
            dmessage(DMCparameter, "Variable name too long in settings", __FILE__, __LINE__);
            return false;
        }
        name[n++] = static_cast<char>(c);
        c = in->get();
    }
    name[n] = '\0';
    // Anything between the name and '=' is passed over, but the '=' must stand on the same line.
    while (c != '=') {
        if (c == '\n' || c == EOF) {
            dmessagef(DMCdata, __FILE__, __LINE__, "Missing '=' in assignment for %s", name);
            return false;
        }
        c = in->get();
    }
    do
        c = in->get();
    while (c == ' ' || c == '\t');
    if (c == EOF) {
        dmessage(DMCdata, "Unexpected EOF in settings", __FILE__, __LINE__);
        return false;
    }
    // Puts back the first character of the value. A line break is not skipped above, so "x =" with
    // nothing after it reaches ReadVal as an empty line.
    in->unget();
    return true;
}

// Skips the value of an unknown variable; false when its blocks nest
// too deeply to be trusted.
bool skip_val(std::istream* in)
{
    int c = in->get();
    if (c == EOF || c == '\n')
        return true;
    if (c == '"' || c == '\'') {
        // Quoted pieces side by side are one value.
        for (;;) {
            // Skips through the closing quote; c still holds the kind of quote that opened the
            // piece.
            in->ignore(4096, c);
            const int next = in->peek();
            if (next != '"' && next != '\'')
                break;
            c = in->get();
        }
    } else if (c == '{') {
        // A counter, not recursion: hostile nesting cannot exhaust the stack.
        int depth = 1;
        while (depth > 0) {
            c = in->get();
            if (c == EOF) {
                dmessage(DMCwarning, "Expected '}' in settings", __FILE__, __LINE__);
                break;
            }
            if (c == '"' || c == '\'') {
                // A quoted piece is passed over whole, so its braces don't count: in { a = "}" }
                // the depth falls to 0 at the last brace, not at the quoted one.
                in->ignore(4096, c);
            } else if (c == '}') {
                --depth;
            } else if (c == '{' && ++depth > MAX_SKIP_DEPTH) {
                dmessage(DMCdata, "Settings blocks nested too deeply", __FILE__, __LINE__);
                return false;
            }
        }
    }
    in->ignore(1024, '\n');
    return true;
}

enum QuotedEnd { QE_CLOSED, QE_OPEN, QE_LINE };

// Reads the quoted piece at *p (its quote first) onto word[*n...]. A piece
// running over lines goes on in the stream, keeping the breaks; line then
// holds what follows its closing quote. QE_OPEN when it never closes,
// QE_LINE when the rest of its last line cannot be read.
QuotedEnd read_quoted(const char** p, char* line, std::istream* in, char* word, size_t* n)
{
    // Takes the opening quote and moves the caller's pointer past it.
    const char q = *(*p)++;
    while (**p && **p != q && *n < QUOTED_SIZE - 1)
        word[(*n)++] = *(*p)++;
    if (**p == q) {
        ++*p;
        return QE_CLOSED;
    }
    // Text left on the line here means that word is full, not that the piece goes on.
    if (**p || *n >= QUOTED_SIZE - 1)
        return QE_OPEN;
    // read_line dropped the line break, so it is restored before reading on from the stream. For
    // "ab, a break, then cd" ef, word receives ab, the break and cd, and line is left holding the
    // blank and ef.
    word[(*n)++] = '\n';
    int c = EOF;
    while (*n < QUOTED_SIZE - 1 && (c = in->get()) != EOF && c != q)
        word[(*n)++] = static_cast<char>(c);
    // c starts as EOF, so a word already full before the loop also counts as unclosed.
    if (c != q)
        return QE_OPEN;
    *p = line;
    if (!read_line(in, line)) {
        line[0] = '\0';
        // End of input right after the closing quote is fine; otherwise the rest of the line was
        // too long.
        if (!in->eof())
            return QE_LINE;
    }
    return QE_CLOSED;
}

// Writes s quoted: one piece, or for a value holding both kinds of quote
// pieces side by side, each quoted with the kind it does not hold.
void write_quoted(std::ostream* out, const char* s)
{
    do {
        // The quote chosen differs from the first character, so each piece holds at least one
        // character and the loop ends. For it's"x the output is "it's" followed directly by '"x'.
        const char q = *s == '"' ? '\'' : '"';
        const char* end = std::strchr(s, q);
        if (!end)
            end = s + std::strlen(s);
        *out << q;
        out->write(s, end - s);
        *out << q;
        s = end;
    } while (*s);
}

// The quote a string is written with, or 0 for a bare word.
char quote_for(const char* s)
{
    // An empty string needs quotes, because a line without a value is an error for ReadVal.
    if (!*s)
        return '"';
    char q = 0;
    bool blank = false;
    for (; *s; ++s) {
        if (*s == '"')
            q = '\'';
        else if (*s == '\'')
            q = '"';
        else if (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')
            blank = true;
    }
    // With both kinds of quote in the text, the last one seen decides, and the result itself
    // occurs in the text. WriteStrings tests for that and turns to write_quoted.
    return q ? q : blank ? '"' : 0;
}

} // namespace

// The name and the storage are kept as pointers and must outlive the link. The link takes
// ownership of nxt, which its destructor deletes.
DBHeaderLink::DBHeaderLink(const char* nm, int* values, int nelem, DBHeaderLink* nxt)
    : name(nm), kind(DBHLint), capacity(nelem), data(values), next(nxt)
{
}

DBHeaderLink::DBHeaderLink(const char* nm, float* values, int nelem, DBHeaderLink* nxt)
    : name(nm), kind(DBHLfloat), capacity(nelem), data(values), next(nxt)
{
}

// The size is in bytes and is shared by the strings packed into the buffer, their zero bytes
// included.
DBHeaderLink::DBHeaderLink(const char* nm, char* buf, int bufsize, DBHeaderLink* nxt)
    : name(nm), kind(DBHLstring), capacity(bufsize), data(buf), next(nxt)
{
}

// For this kind, cap serves just as the size estimate in GetMaxLength; reading does not check
// against it.
DBHeaderLink::DBHeaderLink(const char* nm, void* object, DBHLWriter w, DBHLReader r,
                           int cap, DBHeaderLink* nxt)
    : name(nm), kind(DBHLopaque), capacity(cap), data(object), writer(w), reader(r), next(nxt)
{
}

DBHeaderLink::~DBHeaderLink()
{
    // Unlink first so a long chain is freed without deep recursion.
    DBHeaderLink* l = next;
    while (l) {
        DBHeaderLink* rest = l->next;
        // Cutting the link first leaves its destructor nothing to walk.
        l->next = nullptr;
        delete l;
        l = rest;
    }
}

void DBHeaderLink::Clear()
{
    // Resets the counts but not the stored values, so old data stays in place until it is
    // overwritten.
    for (DBHeaderLink* l = this; l; l = l->next)
        l->nset = 0;
}

int DBHeaderLink::GetNSet() const
{
    int sum = 0;
    for (const DBHeaderLink* l = this; l; l = l->next) {
        // One failed variable makes the whole chain report failure, which is how ScanVars learns
        // of it.
        if (l->nset < 0)
            return -1;
        sum += l->nset;
    }
    return sum;
}

DBHeaderLink* DBHeaderLink::FindVar(const char* varname)
{
    return const_cast<DBHeaderLink*>(GetVar(varname));
}

const DBHeaderLink* DBHeaderLink::GetVar(const char* varname) const
{
    // The search goes from this link onwards and the first match wins.
    for (const DBHeaderLink* l = this; l; l = l->next)
        if (!istrcmp(l->name, varname))
            return l;
    return nullptr;
}

void DBHeaderLink::AppendNumber(double value)
{
    if (capacity <= 0 || !data)
        return;
    if (nset < 0)
        nset = 0;
    // Once full, further values replace the last slot: 1 2 3 4 into three slots leaves 1 2 4. With
    // one slot, a repeated assignment replaces the earlier value.
    int i = nset < capacity ? nset++ : capacity - 1;
    if (kind == DBHLint)
        static_cast<int*>(data)[i] = static_cast<int>(value);
    else
        static_cast<float*>(data)[i] = static_cast<float>(value);
}

int DBHeaderLink::SetVal(int* values, int value)
{
    // The link is found by the address of its storage, not by name. The value is appended to those
    // already set, and 0 means that no link uses this address.
    for (DBHeaderLink* l = this; l; l = l->next)
        if (l->kind == DBHLint && l->data == values) {
            l->AppendNumber(value);
            return l->nset;
        }
    return 0;
}

int DBHeaderLink::SetVal(float* values, double value)
{
    for (DBHeaderLink* l = this; l; l = l->next)
        if (l->kind == DBHLfloat && l->data == values) {
            l->AppendNumber(value);
            return l->nset;
        }
    return 0;
}

int DBHeaderLink::SetVal(char* buf, const char* text)
{
    for (DBHeaderLink* l = this; l; l = l->next)
        if (l->kind == DBHLstring && l->data == buf) {
            l->AppendString(text ? text : "");
            return l->nset;
        }
    return 0;
}

// Offset just past the first count strings, or -1 when the buffer does not
// hold that many.
int DBHeaderLink::StringEnd(int count) const
{
    // The result is also where string number count starts: for "ab" and "c" packed together, one
    // string ends at 3 and two at 5.
    const char* buf = static_cast<const char*>(data);
    int off = 0;
    for (int k = 0; k < count; ++k) {
        if (off >= capacity)
            return -1;
        const void* z = memchr(buf + off, 0, capacity - off);
        if (!z)
            return -1;
        off = static_cast<int>(static_cast<const char*>(z) - buf) + 1;
    }
    return off;
}

void DBHeaderLink::AppendString(const char* text)
{
    char* buf = static_cast<char*>(data);
    if (capacity <= 0 || !buf)
        return;
    if (nset < 0)
        nset = 0;
    size_t need = strlen(text) + 1;
    // A text that fills or exceeds the buffer by itself replaces everything held.
    if (need >= size_t(capacity)) {
        // Truncated, but always with its zero byte.
        strlcpy(buf, text, capacity);
        nset = 1;
        return;
    }
    // Keep as many leading strings as leave room for the newest one.
    int keep = 0, at = 0, off = 0;
    // Walks the strings from the front and gives up later ones that stand in the way. With 8 bytes
    // holding "ab" and "cd", adding "xyz" needs 4: after "ab" 3 + 4 fits, after "cd" 6 + 4 does
    // not, so "ab" and "xyz" remain.
    for (int k = 1; k <= nset && off < capacity; ++k) {
        const void* z = memchr(buf + off, 0, capacity - off);
        if (!z)
            break;
        off = static_cast<int>(static_cast<const char*>(z) - buf) + 1;
        if (off + need > size_t(capacity))
            break;
        keep = k;
        at = off;
    }
    memcpy(buf + at, text, need);
    nset = keep + 1;
}

long DBHeaderLink::GetMaxLength() const
{
    long sum = 0;
    for (const DBHeaderLink* l = this; l; l = l->next) {
        long n = l->name ? long(strlen(l->name)) : 0, c = l->capacity;
        switch (l->kind) {
        case DBHLopaque:
        case DBHLstring: sum += n + c + 24; break;
        // An estimate that charges each element as if it had a line of its own: FieldSize with one
        // slot counts (9 + 26) * 1 = 35, while "FieldSize = 8" and its line break take 14 before
        // any tabs.
        case DBHLint: sum += (n + 26) * c; break;
        case DBHLfloat: sum += (n + 28) * c; break;
        default: sum += n + 12; break;
        }
    }
    return sum;
}

int DBHeaderLink::WriteVars(std::ostream* out, int depth) const
{
    std::vector<const DBHeaderLink*> links;
    for (const DBHeaderLink* l = this; l; l = l->next)
        links.push_back(l);
    int total = 0;
    // Links are usually put in front of the chain, so going from the tail writes the oldest first.
    // A negative result stops the writing at once.
    for (size_t i = links.size(); i-- > 0;) {
        int r = links[i]->WriteVar(out, depth);
        if (r < 0)
            return r;
        total += r;
    }
    return total;
}

int DBHeaderLink::ScanVars(std::istream* in)
{
    Clear();
    // ScanVar returns null at the end of the block and on failure alike; a value that could not be
    // read shows in the negative count that GetNSet reports.
    while (ScanVar(in))
        ;
    return GetNSet();
}

DBHeaderLink* DBHeaderLink::ScanVar(std::istream* in)
{
    char nm[NAME_SIZE];
    while (scan_var_name(in, nm)) {
        DBHeaderLink* l = FindVar(nm);
        if (l)
            return l->ReadVal(in) < 0 ? nullptr : l;
        // Unknown variables are passed over with a warning, so a file with additional settings can
        // still be read.
        if (!skip_val(in))
            return nullptr;
        dmessagef(DMCwarning, __FILE__, __LINE__, "Unrecognized variable: %s", nm);
    }
    return nullptr;
}

int DBHeaderLink::WriteVar(std::ostream* out, int depth) const
{
    // Skips variables that are unset or whose last read failed.
    if (nset < 1 || !name)
        return 0;
    int n;
    switch (kind) {
    case DBHLint:
    case DBHLfloat: {
        n = nset < capacity ? nset : capacity;
        TabIn(out, depth);
        *out << name << " =";
        // The stream belongs to the caller, so its precision and flags are restored below. Floats
        // keep six significant digits: 0.1234567 is written as 0.123457.
        std::streamsize prec = out->precision(6);
        std::ios_base::fmtflags flags = out->flags();
        out->unsetf(std::ios_base::floatfield);
        for (int i = 0; i < n; ++i) {
            if (kind == DBHLint)
                *out << ' ' << static_cast<const int*>(data)[i];
            else
                *out << ' ' << static_cast<const float*>(data)[i];
        }
        out->precision(prec);
        out->flags(flags);
        *out << '\n';
        break;
    }
    case DBHLstring: n = WriteStrings(out, depth); break;
    case DBHLopaque: n = WriteOpaque(out, depth); break;
    default:
        dmessage(DMCparameter, "Missing type in DBHeaderLink::WriteVar", __FILE__, __LINE__);
        return -1;
    }
    return out->fail() ? -1 : n;
}

int DBHeaderLink::WriteStrings(std::ostream* out, int depth) const
{
    int n = 0;
    // Each string gets a line of its own under the same name; when read back, the lines append to
    // one list again.
    for (const char* s; n < nset && (s = GetSVal(n)); ++n) {
        TabIn(out, depth);
        *out << name << " = ";
        const char q = quote_for(s);
        if (!q)
            *out << s << '\n';
        else if (std::strchr(s, q)) {
            write_quoted(out, s);
            *out << '\n';
        } else
            *out << q << s << q << '\n';
    }
    return n;
}

int DBHeaderLink::WriteOpaque(std::ostream* out, int depth) const
{
    if (!data || !writer) {
        dmessagef(DMCparameter, __FILE__, __LINE__, "Missing opaque writer for %s", name);
        return 0;
    }
    TabIn(out, depth);
    *out << name << " = {\n";
    // A failure of the writer is returned after the block has been closed, and WriteVars then
    // stops.
    int r = writer(data, out, depth + 1);
    TabIn(out, depth);
    *out << "} // " << name << '\n';
    return r;
}

int DBHeaderLink::ReadVal(std::istream* in)
{
    char line[LINE_SIZE];
    // The first line is taken whole before the kind is looked at, so the readers below receive it
    // as text and go to the stream just for what follows.
    if (!read_line(in, line) || !line[0]) {
        dmessagef(DMCdata, __FILE__, __LINE__, "Could not read value for %s", name);
        nset = -1;
        return -1;
    }
    switch (kind) {
    case DBHLint:
    case DBHLfloat: return ReadNumbers(line);
    case DBHLopaque: return ReadOpaque(line, in);
    case DBHLstring: return ReadStrings(line, in);
    default:
        dmessage(DMCparameter, "Missing type in DBHeaderLink::CheckVar", __FILE__, __LINE__);
        return -1;
    }
}

int DBHeaderLink::ReadNumbers(const char* line)
{
    if (nset < 0)
        nset = 0;
    const char* p = line;
    int got = 0;
    bool bad = false;
    for (;;) {
        while (is_white(static_cast<unsigned char>(*p)))
            ++p;
        if (!*p)
            break;
        char* end;
        // strtol sets errno on overflow but does not reset it, so a stale ERANGE would reject a
        // good number.
        errno = 0;
        if (kind == DBHLint) {
            long v = strtol(p, &end, 10);
            if (end == p)
                break;
            // Where long is wider than int, the comparisons catch what strtol accepts: 3000000000
            // fails here without ERANGE.
            bad = errno == ERANGE || v < INT_MIN || v > INT_MAX;
            if (!bad)
                AppendNumber(static_cast<double>(v));
        } else {
            double v = strtod(p, &end);
            if (end == p)
                break;
            // Rejects infinity, NaN and values too large for a float before the conversion.
            bad = !std::isfinite(v) || std::fabs(v) > FLT_MAX;
            if (!bad)
                AppendNumber(v);
        }
        if (bad)
            break;
        p = end;
        ++got;
    }
    while (is_white(static_cast<unsigned char>(*p)))
        ++p;
    // The line must hold at least one number and nothing else: "12 x" stops at x with got at 1 and
    // fails. Numbers stored before the error stay in the array, but the negative count marks them
    // as invalid.
    if (bad || !got || *p) {
        dmessagef(DMCdata, __FILE__, __LINE__,
                  kind == DBHLint ? "Expected integer value for %s" : "Expected float value for %s",
                  name);
        nset = -1;
        return -1;
    }
    // Counts the numbers on the line, which may be more than the slots that hold them.
    return got;
}

int DBHeaderLink::ReadStrings(const char* first, std::istream* in)
{
    if (nset < 0)
        nset = 0;
    char line[LINE_SIZE];
    // A private copy is needed because read_quoted refills the line when a quoted piece runs over
    // a line break.
    strlcpy(line, first, sizeof line);
    const char* p = line;
    int got = 0;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r')
            ++p;
        if (!*p)
            return got;
        // Larger than a whole line, so the bare-word loop below needs no length check.
        char word[QUOTED_SIZE];
        size_t n = 0;
        if (*p != '"' && *p != '\'') {
            // Its first character belongs to the word even when it is some
            // other white space (a form feed, say).
            do
                word[n++] = *p++;
            while (*p && !is_white(static_cast<unsigned char>(*p)));
            word[n] = '\0';
            AppendString(word);
            ++got;
            continue;
        }
        // Quoted pieces with nothing between them are one value: the form
        // of a value holding both kinds of quote.
        do {
            // May move p to the start of a refilled line, so the loop goes on with what follows
            // the closing quote.
            const QuotedEnd end = read_quoted(&p, line, in, word, &n);
            if (end == QE_OPEN)
                dmessagef(DMCdata, __FILE__, __LINE__, "Missing quote for %s setting", name);
            else if (end == QE_LINE)
                dmessagef(DMCdata, __FILE__, __LINE__, "Could not read value for %s", name);
            if (end != QE_CLOSED) {
                nset = -1;
                return -1;
            }
        } while (*p == '"' || *p == '\'');
        word[n] = '\0';
        AppendString(word);
        ++got;
    }
}

int DBHeaderLink::ReadOpaque(const char* line, std::istream* in)
{
    // The rest of this line is already consumed and is dropped, so the block's contents have to
    // start on the next line.
    if (line[0] != '{') {
        dmessagef(DMCdata, __FILE__, __LINE__, "Expected '{' for %s in settings", name);
        nset = -1;
        return -1;
    }
    if (!data || !reader) {
        dmessagef(DMCparameter, __FILE__, __LINE__, "Missing opaque reader for %s", name);
        nset = -1;
        return -1;
    }
    if (nset < 0)
        nset = 0;
    // The reader must consume its closing brace too, because ScanVar looks for the next name right
    // where it stops.
    int r = reader(data, in);
    if (r < 0) {
        nset = r;
        return r;
    }
    nset += r;
    return r;
}

const char* DBHeaderLink::GetSVal(int i) const
{
    if (kind != DBHLstring || i < 0 || i >= nset)
        return nullptr;
    int off = StringEnd(i);
    // Also checks that the string ends inside the buffer, so callers can treat the result as an
    // ordinary C string.
    if (off < 0 || off >= capacity || !memchr(static_cast<const char*>(data) + off, 0, capacity - off))
        return nullptr;
    return static_cast<const char*>(data) + off;
}

const char* DBHeaderLink::GetSVal(const char* buf, int i)
{
    if (!buf || i < 0)
        return nullptr;
    // Has no buffer size to check against: the caller must know that at least i + 1 strings are
    // there.
    while (i-- > 0)
        buf += strlen(buf) + 1;
    return buf;
}

int DBHeaderLink::FindSVal(const char* text) const
{
    if (!text || kind != DBHLstring)
        return -1;
    for (int i = 0; i < nset; ++i) {
        const char* s = GetSVal(i);
        if (!s)
            break;
        if (!strcmp(s, text))
            return i;
    }
    return -1;
}

bool DBHeaderLink::InsertSVal(const char* text, int i)
{
    // An index equal to nset appends.
    if (kind != DBHLstring || !text || i < 0 || i > nset)
        return false;
    int at = StringEnd(i), end = StringEnd(nset);
    if (at < 0 || end < 0)
        return false;
    int need = static_cast<int>(strlen(text)) + 1;
    // Unlike AppendString, this refuses a text that does not fit and leaves the held strings
    // alone.
    if (need > capacity - end)
        return false;
    char* buf = static_cast<char*>(data);
    // Opens the gap before filling it. Inserting "b" at 1 between "a" and "c" moves two bytes from
    // offset 2 to 4, then writes "b" at 2.
    memmove(buf + at + need, buf + at, end - at);
    memcpy(buf + at, text, need);
    ++nset;
    return true;
}

void DBHeaderLink::DeleteSVal(int i)
{
    if (kind != DBHLstring || nset <= 0 || i >= nset)
        return;
    // A negative index means the last string.
    if (i < 0)
        i = nset - 1;
    int at = StringEnd(i), after = StringEnd(i + 1), end = StringEnd(nset);
    if (at < 0 || after < 0 || end < 0)
        return;
    char* buf = static_cast<char*>(data);
    // Closes the gap: deleting "b" from "a", "b", "c" moves the two bytes at 4 down to 2. Bytes
    // past the new end keep their old contents.
    memmove(buf + at, buf + after, end - after);
    --nset;
}

bool MatchInput(std::istream* in, const char* text)
{
    for (; *text; ++text) {
        // The character that fails to match is consumed as well; DBHeader::Attach relies on this
        // to tell an empty stream from a foreign one.
        int c = in->get();
        if (c == EOF || c != static_cast<unsigned char>(*text))
            return false;
    }
    return true;
}

void TabIn(std::ostream* out, int depth)
{
    // A depth of zero or less writes nothing.
    for (int i = 0; i < depth; ++i)
        out->put('\t');
}
