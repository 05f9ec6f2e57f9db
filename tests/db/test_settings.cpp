/*
 * Checks how a chain of DBHeaderLink objects writes settings as "name = value" lines and scans
 * them back into the storage each link was given. Values are set through the head of the chain,
 * which finds the link by its storage address, and counts of values serve as results, with -1 for
 * a failed scan. A scan runs until a closing brace, so most input texts end in one. The tests
 * cover numbers, lists of strings packed into one buffer, quoting, unknown or malformed input, and
 * objects with their own reader and writer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "dbhlink.h"
#include "support/msgcapture.h"

namespace {

// Storage and chain of a small settings block: built A (ints), B (floats),
// C (strings), so A heads the tail and C the chain.
struct Settings {
    // The links keep pointers into these arrays and the destructor deletes the chain, so a
    // Settings object has to stay in place and must not be copied.
    int a[3] = {0, 0, 0};
    float b[2] = {0, 0};
    char c[64] = {};
    DBHeaderLink* chain;
    Settings()
    {
        // Each new link takes the chain built so far as its last argument. Output still follows
        // the build order A, B, C, although C is the head.
        chain = new DBHeaderLink("A", a, 3);
        chain = new DBHeaderLink("B", b, 2, chain);
        chain = new DBHeaderLink("C", c, sizeof c, chain);
    }
    ~Settings() { delete chain; }
    std::string Write(int depth = 0) const
    {
        std::ostringstream out;
        chain->WriteVars(&out, depth);
        return out.str();
    }
    // Returns the number of values read, or -1 if the scan failed.
    int Read(const std::string& text)
    {
        std::istringstream in(text);
        return chain->ScanVars(&in);
    }
};

// Brackets each string so that empty strings and blanks at the ends show up. Given the head of a
// Settings chain, it lists C.
std::string strings_of(const DBHeaderLink* l)
{
    std::string r;
    for (int i = 0; i < l->NValues(); ++i)
        r += std::string("[") + l->GetSVal(i) + "]";
    return r;
}

TEST(Settings, WritesInBuildOrder)
{
    Settings s;
    EXPECT_EQ(s.Write(), "");
    // SetVal() returns how many values the variable now holds, so a second call appends and gives
    // 2. Storage that belongs to no link gives 0.
    EXPECT_EQ(s.chain->SetVal(s.a, 7), 1);
    EXPECT_EQ(s.chain->SetVal(s.a, -12), 2);
    EXPECT_EQ(s.chain->SetVal(s.b, 1.5), 1);
    EXPECT_EQ(s.chain->SetVal(s.b, 1e10), 2);
    EXPECT_EQ(s.chain->SetVal(s.c, "word"), 1);
    EXPECT_EQ(s.chain->SetVal(s.c, "two words"), 2);
    int other[1];
    EXPECT_EQ(s.chain->SetVal(other, 3), 0);
    // Numbers of one variable share a line, while each string gets a line of its own. Variables
    // without values are left out, as the empty text at the start shows.
    EXPECT_EQ(s.Write(), "A = 7 -12\nB = 1.5 1e+10\nC = word\nC = \"two words\"\n");
    EXPECT_EQ(s.Write(2), "\t\tA = 7 -12\n\t\tB = 1.5 1e+10\n\t\tC = word\n\t\tC = \"two words\"\n");
    EXPECT_EQ(s.chain->GetNSet(), 6);
    std::ostringstream out;
    EXPECT_EQ(s.chain->WriteVars(&out, 0), 6);

    Settings t;
    EXPECT_EQ(t.Read(s.Write() + "}\n"), 6);
    EXPECT_EQ(t.a[0], 7);
    EXPECT_EQ(t.a[1], -12);
    EXPECT_FLOAT_EQ(t.b[1], 1e10f);
    EXPECT_EQ(strings_of(t.chain), "[word][two words]");
    EXPECT_EQ(t.Write(), s.Write());
}

TEST(Settings, FullArrayReplacesLastElement)
{
    int v[1] = {0};
    DBHeaderLink l("N", v, 1);
    std::istringstream in("3 4\n");
    // The result counts the values read, not those kept: 3 is stored first, then 4 overwrites it
    // because the array has one element.
    EXPECT_EQ(l.ReadVal(&in), 2);
    EXPECT_EQ(l.NValues(), 1);
    EXPECT_EQ(v[0], 4);
}

struct BadNumber {
    const char* text;
    const char* message;
};

TEST(Settings, BadNumbersFailTheScan)
{
    // A number must end at white space, so "5x" and "1.5e" fail. The value -2147483649 is one
    // below the smallest int, and 1e39 fits a double but not a float.
    const BadNumber cases[] = {
        {"A = 5x\n", "Expected integer value for A"},
        {"A = x\n", "Expected integer value for A"},
        {"A = 1 2 ;\n", "Expected integer value for A"},
        {"A = 99999999999\n", "Expected integer value for A"},
        {"A = -2147483649\n", "Expected integer value for A"},
        {"B = 1.5e\n", "Expected float value for B"},
        {"B = 1e999\n", "Expected float value for B"},
        {"B = 1e39\n", "Expected float value for B"},
        {"B = nan\n", "Expected float value for B"},
        {"A =\n", "Could not read value for A"},
    };
    for (const BadNumber& c : cases) {
        bvtest::MessageCapture log;
        Settings s;
        // C is set before and after the bad line. Finding just "kept" shows that a failure stops
        // the scan at once but does not undo what was read earlier.
        EXPECT_EQ(s.Read(std::string("C = kept\n") + c.text + "C = after\n}\n"), -1) << c.text;
        EXPECT_TRUE(log.Has(DMCdata, c.message)) << c.text << " -> " << log.Last();
        EXPECT_EQ(strings_of(s.chain->FindVar("C")), "[kept]") << c.text;
    }
    bvtest::MessageCapture log;
    Settings s;
    // Both ends of the int range are accepted, and 1e-50, too small for a float, passes without a
    // message, unlike a number that is too large.
    EXPECT_EQ(s.Read("A = 2147483647 -2147483648\nB = -3.25 1e-50\n}\n"), 4);
    EXPECT_EQ(s.a[0], 2147483647);
    // The literal 2147483648 does not fit an int, so the smallest value is written as a
    // difference.
    EXPECT_EQ(s.a[1], -2147483647 - 1);
    EXPECT_FLOAT_EQ(s.b[0], -3.25f);
    EXPECT_EQ(log.Size(), 0u);
}

TEST(Settings, StringListRoundTrip)
{
    // Double quotes serve for blanks, and single quotes for a text that itself holds double
    // quotes. Repeated lines for C add to its list.
    const std::string text = "C = bare\nC = \"with blank\"\nC = 'say \"hi\"'\n";
    Settings s;
    EXPECT_EQ(s.Read(text + "}\n"), 3);
    EXPECT_EQ(strings_of(s.chain->GetVar("C")), "[bare][with blank][say \"hi\"]");
    EXPECT_EQ(s.Write(), text);
    // Several strings on one line are all appended.
    Settings t;
    EXPECT_EQ(t.Read("C = one 'two 2'\t\"three\"\r\n}\n"), 3);
    EXPECT_EQ(strings_of(t.chain), "[one][two 2][three]");
    // Other white space starts a bare word of its own.
    Settings u;
    // Just blank and tab part the words here, so the form feed stays in front of x and the
    // vertical tab is a word by itself.
    EXPECT_EQ(u.Read("C = \fx \v\n}\n"), 2);
    EXPECT_EQ(strings_of(u.chain), "[\fx][\v]");
}

struct QuoteCase {
    const char* value;
    const char* written;
};

TEST(Settings, QuotingRoundTrips)
{
    // Quotes are added for an empty text, for white space and for either quote character, even in
    // the middle of a word as in "it's". A tab or line feed is written raw between the quotes, not
    // as an escape.
    const QuoteCase cases[] = {
        {"plain", "C = plain\n"},
        {"", "C = \"\"\n"},
        {" lead", "C = \" lead\"\n"},
        {"tab\there", "C = \"tab\there\"\n"},
        {"'quoted", "C = \"'quoted\"\n"},
        {"it's", "C = \"it's\"\n"},
        {"a \"b\"", "C = 'a \"b\"'\n"},
        {"two\nlines", "C = \"two\nlines\"\n"},
    };
    for (const QuoteCase& c : cases) {
        Settings s;
        s.chain->SetVal(s.c, c.value);
        EXPECT_EQ(s.Write(), c.written) << c.value;
        Settings t;
        EXPECT_EQ(t.Read(s.Write() + "}\n"), 1) << c.value;
        ASSERT_NE(t.chain->GetSVal(0), nullptr);
        EXPECT_STREQ(t.chain->GetSVal(0), c.value);
    }
}

// A value holding both kinds of quote is written as quoted pieces side by
// side, which older files never hold, and reads back as one value; pieces
// with a blank between them stay separate values.
TEST(Settings, BothKindsOfQuoteAsPiecesSideBySide)
{
    // A piece starting with a double quote is put in single quotes up to the next single quote;
    // any other piece is put in double quotes up to the next double quote. The first value thus
    // splits into "Dad's " and the rest, and the second into three pieces.
    const QuoteCase cases[] = {
        {"Dad's \"best\" shots", "C = \"Dad's \"'\"best\" shots'\n"},
        {"Ho me 'q\"uo'", "C = \"Ho me 'q\"'\"uo'\"'\"\n"},
        {"\"'", "C = '\"'\"'\"\n"},
        {"a\"\n'b", "C = \"a\"'\"\n'\"'b\"\n"},
    };
    for (const QuoteCase& c : cases) {
        Settings s;
        s.chain->SetVal(s.c, c.value);
        EXPECT_EQ(s.Write(), c.written) << c.value;
        Settings t;
        // The line for A after the value proves that the scan found the true end of the last
        // piece.
        EXPECT_EQ(t.Read(s.Write() + "A = 1\n}\n"), 2) << c.value;
        ASSERT_EQ(t.chain->GetNSet(), 2) << c.value;
        EXPECT_STREQ(t.chain->GetSVal(0), c.value);
        EXPECT_EQ(t.a[0], 1) << c.value;
    }
    Settings u;
    EXPECT_EQ(u.Read("C = 'a\"' \"b'\" \"x\"'\"y\"'\n}\n"), 3);
    EXPECT_EQ(strings_of(u.chain), "[a\"][b'][x\"y\"]");
    // An unknown variable of pieces over lines is skipped whole.
    Settings v;
    EXPECT_EQ(v.Read("Z = \"a\"'\n\"'\nA = 4\n}\n"), 1);
    EXPECT_EQ(v.a[0], 4);
}

TEST(Settings, MultiLineQuoteGoesOnAfterItsLastLine)
{
    Settings s;
    // A quoted string may span lines, and words after its closing quote still belong to C. That
    // makes three strings and one number, so 4.
    EXPECT_EQ(s.Read("C = x \"first\nsecond\nthird\" tail\nA = 1\n}\n"), 4);
    EXPECT_EQ(strings_of(s.chain), "[x][first\nsecond\nthird][tail]");
    EXPECT_EQ(s.a[0], 1);
    bvtest::MessageCapture log;
    Settings t;
    EXPECT_EQ(t.Read("C = \"never closed\nA = 1\n"), -1);
    EXPECT_TRUE(log.Has(DMCdata, "Missing quote for C setting"));
    Settings u;
    // A quoted text of 5,000 characters is refused even though its quote is closed.
    std::string huge = "C = \"" + std::string(5000, 'q') + "\"\n";
    EXPECT_EQ(u.Read(huge), -1);
}

TEST(Settings, CommentsUnknownVariablesAndBlockEnd)
{
    bvtest::MessageCapture log;
    Settings s;
    // Braces inside quotes must not end a block, and the inner names of an unknown block raise no
    // warnings of their own, which leaves three. The text after the closing brace is dropped with
    // its line.
    const char* text = "# a comment\n"
                       "   // another comment\n"
                       "Unknown = 1 2 3\n"
                       "Other = 'quoted } value'\n"
                       "Block = {\n\tInner = { deep }\n\tText = \"}\"\n} // Block\n"
                       "A = 5\n"
                       "} end of block\n"
                       "A = 6\n";
    std::istringstream in(text);
    EXPECT_EQ(s.chain->ScanVars(&in), 1);
    EXPECT_EQ(s.a[0], 5);
    EXPECT_EQ(log.Count(DMCwarning), 3);
    EXPECT_TRUE(log.Has(DMCwarning, "Unrecognized variable: Unknown"));
    EXPECT_TRUE(log.Has(DMCwarning, "Unrecognized variable: Block"));
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "A = 6"); // the closing line was consumed
}

TEST(Settings, NameErrors)
{
    struct Case {
        std::string text;
        int cls;
        std::string message;
    };
    // The message class differs by how bad the end is: text that stops before any value is a data
    // error, while a missing closing brace after a value is a warning.
    const Case cases[] = {
        {std::string(128, 'n') + " = 1\n", DMCparameter, "Variable name too long in settings"},
        {"= 1\n", DMCdata, "Missing variable name in settings"},
        {"3A = 1\n", DMCdata, "Unexpected character ('3') in settings"},
        {"A 1\nB = 2\n", DMCdata, "Missing '=' in assignment for A"},
        {"A =   ", DMCdata, "Unexpected EOF in settings"},
        {"A = 1\n", DMCwarning, "Unexpected EOF in settings"},
        {"C = {x\n", DMCwarning, "Unexpected EOF in settings"},
        {"Unknown = { never closed\n", DMCwarning, "Expected '}' in settings"},
    };
    for (const Case& c : cases) {
        bvtest::MessageCapture log;
        Settings s;
        s.Read(c.text);
        EXPECT_TRUE(log.Has(c.cls, c.message)) << c.text << " -> " << log.Last();
    }
    bvtest::MessageCapture log;
    Settings s;
    // A name of 127 characters is still allowed; being unknown, it is skipped and does not count,
    // so the result is 1.
    EXPECT_EQ(s.Read(std::string(127, 'n') + " = 1\nA = 2\n}\n"), 1);
    EXPECT_EQ(s.a[0], 2);
}

TEST(Settings, ValueLineLimit)
{
    bvtest::MessageCapture log;
    Settings s;
    // A value of 2047 characters is read in full and then cut to 63 plus the ending zero in the
    // 64-byte buffer. One character more makes the reading itself fail.
    std::string ok = "C = " + std::string(2047 - 0, 'v') + "\n}\n";
    EXPECT_EQ(s.Read(ok), 1);
    EXPECT_EQ(strlen(s.chain->GetSVal(0)), 63u); // truncated to the buffer
    std::string longer = "C = " + std::string(2048, 'v') + "\n}\n";
    EXPECT_EQ(s.Read(longer), -1);
    EXPECT_TRUE(log.Has(DMCdata, "Could not read value for C"));
}

TEST(Settings, DeepNestingIsRefusedWithoutRecursion)
{
    bvtest::MessageCapture log;
    Settings s;
    // With one call per level, this many braces could exhaust the stack. The scan has to give up
    // with a message, yet it returns 0, whereas 200 properly closed levels are skipped and A is
    // still read.
    std::string text = "Unknown = " + std::string(200000, '{') + "\nA = 1\n";
    EXPECT_EQ(s.Read(text), 0);
    EXPECT_TRUE(log.Has(DMCdata, "Settings blocks nested too deeply"));
    Settings t;
    std::string nested = "Unknown = ";
    for (int i = 0; i < 200; ++i)
        nested += "{\n";
    for (int i = 0; i < 200; ++i)
        nested += "}\n";
    EXPECT_EQ(t.Read(nested + "A = 3\n}\n"), 1);
    EXPECT_EQ(t.a[0], 3);
}

TEST(Settings, LongStringIsTruncatedWithItsZero)
{
    char buf[8];
    // Filling the buffer with x makes sure that the zero at its end was really written by
    // SetVal().
    memset(buf, 'x', sizeof buf);
    DBHeaderLink l("S", buf, sizeof buf);
    EXPECT_EQ(l.SetVal(buf, "abcdefghijkl"), 1);
    EXPECT_EQ(buf[7], '\0');
    EXPECT_STREQ(l.GetSVal(0), "abcdefg");
    // The second string needs all 8 bytes, so it takes the place of the first and the count stays
    // 1.
    EXPECT_EQ(l.SetVal(buf, "1234567"), 1); // fills the buffer exactly
    EXPECT_STREQ(l.GetSVal(0), "1234567");
}

TEST(Settings, FullListKeepsNewest)
{
    char buf[12];
    DBHeaderLink l("S", buf, sizeof buf);
    l.SetVal(buf, "aa");
    l.SetVal(buf, "bb");
    l.SetVal(buf, "cc");
    EXPECT_EQ(strings_of(&l), "[aa][bb][cc]"); // 9 bytes used
    // Strings lie one after another, each with its zero. "dddd" needs 5 bytes, and 9 + 5 exceeds
    // 12; without "cc" it is 6 + 5 = 11.
    EXPECT_EQ(l.SetVal(buf, "dddd"), 3);       // drops "cc"
    EXPECT_EQ(strings_of(&l), "[aa][bb][dddd]");
    // Strings are dropped from the end until the new one fits: even "aa" alone leaves 3 + 10 = 13
    // bytes, one too many, so all go. Adding "f" then fills the 12 bytes exactly.
    EXPECT_EQ(l.SetVal(buf, "eeeeeeeee"), 1); // needs 10 of 12 bytes
    EXPECT_EQ(strings_of(&l), "[eeeeeeeee]");
    EXPECT_EQ(l.SetVal(buf, "f"), 2);
    EXPECT_EQ(strings_of(&l), "[eeeeeeeee][f]");
}

TEST(Settings, StringListEditing)
{
    char buf[32];
    DBHeaderLink l("S", buf, sizeof buf);
    EXPECT_TRUE(l.InsertSVal("b", 0));
    EXPECT_TRUE(l.InsertSVal("d", 1)); // at the count: appends
    EXPECT_TRUE(l.InsertSVal("a", 0));
    EXPECT_TRUE(l.InsertSVal("c", 2));
    EXPECT_EQ(strings_of(&l), "[a][b][c][d]");
    // Positions run from 0 to the count, which is 4 here, so 5 is refused.
    EXPECT_FALSE(l.InsertSVal("x", 5));
    EXPECT_FALSE(l.InsertSVal(nullptr, 0));
    // Needs 31 bytes while 8 of 32 are in use. Unlike SetVal(), inserting never drops other
    // strings to make room.
    EXPECT_FALSE(l.InsertSVal(std::string(30, 'z').c_str(), 0)); // no room
    EXPECT_EQ(l.FindSVal("c"), 2);
    EXPECT_EQ(l.FindSVal("C"), -1);
    EXPECT_EQ(l.FindSVal(nullptr), -1);
    // For deletion, -1 means the last string, whereas GetSVal(-1) returns null. A position past
    // the end changes nothing.
    l.DeleteSVal(-1);
    EXPECT_EQ(strings_of(&l), "[a][b][c]");
    l.DeleteSVal(0);
    EXPECT_EQ(strings_of(&l), "[b][c]");
    l.DeleteSVal(2);
    EXPECT_EQ(strings_of(&l), "[b][c]");
    EXPECT_EQ(l.GetSVal(2), nullptr);
    EXPECT_EQ(l.GetSVal(-1), nullptr);
    EXPECT_STREQ(DBHeaderLink::GetSVal(buf, 1), "c");
    EXPECT_EQ(DBHeaderLink::GetSVal(nullptr, 0), nullptr);
    EXPECT_EQ(DBHeaderLink::GetSVal(buf, -1), nullptr);
    l.DeleteSVal(-1);
    l.DeleteSVal(-1);
    // Two strings were left, so this third call meets an empty list and must do nothing.
    l.DeleteSVal(-1);
    EXPECT_EQ(l.NValues(), 0);

    int v[2];
    DBHeaderLink n("N", v, 2);
    // The string functions refuse a link that holds numbers.
    EXPECT_EQ(n.GetSVal(0), nullptr);
    EXPECT_FALSE(n.InsertSVal("a", 0));
    EXPECT_EQ(n.FindSVal("a"), -1);
}

// An opaque object: a list of pairs written as nested lines.
struct Pairs {
    int values[8];
    int n = 0;
};

// The link calls this between the braces it writes itself. The depth is that of the inner lines,
// and the result adds to the total of WriteVars().
int write_pairs(void* obj, std::ostream* out, int depth)
{
    Pairs* p = static_cast<Pairs*>(obj);
    for (int i = 0; i < p->n; ++i) {
        TabIn(out, depth);
        *out << "P " << p->values[i] << '\n';
    }
    return p->n;
}

// Has to consume the line with the closing brace, or the outer scan would take it for its own end.
// For "\t\tP 4", k is 2 and the number starts at k + 2 = 4. Pairs beyond the eighth are read but
// not stored, and a text that ends without the brace gives -1.
int read_pairs(void* obj, std::istream* in)
{
    Pairs* p = static_cast<Pairs*>(obj);
    std::string line;
    while (std::getline(*in, line)) {
        size_t k = line.find_first_not_of('\t');
        if (k != std::string::npos && line[k] == '}')
            return p->n;
        if (p->n < 8)
            p->values[p->n++] = std::stoi(line.substr(k + 2));
    }
    return -1;
}

TEST(Settings, OpaqueVariables)
{
    Pairs pairs;
    pairs.values[0] = 4;
    pairs.values[1] = 9;
    pairs.n = 2;
    int a[1] = {1};
    DBHeaderLink* chain = new DBHeaderLink("A", a, 1);
    chain = new DBHeaderLink("Pairs", &pairs, write_pairs, read_pairs, 100, chain);
    chain->SetVal(a, 1);
    // The link cannot see what the object holds, so it has to be told that there is a value to
    // write.
    chain->FindVar("Pairs")->SetNValues(1);
    std::ostringstream out;
    // One value for A plus the two reported by write_pairs make 3. Pairs stand one tab deeper than
    // the variable that holds them.
    EXPECT_EQ(chain->WriteVars(&out, 1), 3);
    EXPECT_EQ(out.str(), "\tA = 1\n\tPairs = {\n\t\tP 4\n\t\tP 9\n\t} // Pairs\n");

    // The reader appends to the object, so it is emptied first; otherwise the old pairs would
    // remain in front.
    pairs.n = 0;
    std::istringstream in(out.str() + "}\n");
    EXPECT_EQ(chain->ScanVars(&in), 3);
    EXPECT_EQ(pairs.n, 2);
    EXPECT_EQ(pairs.values[1], 9);
    // A takes 27 for its one integer; the object takes 5 for its name, the 100 given to the
    // constructor and 24 more.
    EXPECT_EQ(chain->GetMaxLength(), (1 + 26) * 1 + (5 + 100 + 24));
    delete chain;

    bvtest::MessageCapture log;
    DBHeaderLink bare("Obj", nullptr, nullptr, nullptr, 10);
    bare.SetNValues(1);
    std::ostringstream out2;
    // Without a writer nothing is written and the count is 0, but without a reader the scan fails
    // with -1.
    EXPECT_EQ(bare.WriteVar(&out2, 0), 0);
    EXPECT_TRUE(log.Has(DMCparameter, "Missing opaque writer for Obj"));
    std::istringstream in2("Obj = {\n}\n");
    EXPECT_EQ(bare.ScanVars(&in2), -1);
    EXPECT_TRUE(log.Has(DMCparameter, "Missing opaque reader for Obj"));
    std::istringstream in3("Obj = 12\n");
    EXPECT_EQ(bare.ScanVars(&in3), -1);
    EXPECT_TRUE(log.Has(DMCdata, "Expected '{' for Obj in settings"));
}

TEST(Settings, MaxLengthAndHelpers)
{
    Settings s;
    // A: (1 + 26) * 3, B: (1 + 28) * 2, C: 1 + 64 + 24
    EXPECT_EQ(s.chain->GetMaxLength(), 81 + 58 + 89);
    EXPECT_EQ(s.chain->FindVar("a"), nullptr); // names are case-sensitive
    EXPECT_NE(s.chain->FindVar("B"), nullptr);

    std::istringstream in("#?RADIANCE\nrest");
    // A match consumes exactly the expected text, so the next character read is the first one
    // after it.
    EXPECT_TRUE(MatchInput(&in, "#?RADIANCE\n"));
    EXPECT_EQ(in.get(), 'r');
    std::istringstream bad("#?RADIX");
    EXPECT_FALSE(MatchInput(&bad, "#?RADIANCE"));
    EXPECT_EQ(bad.get(), EOF); // the differing character was consumed
    std::istringstream shorter("#?");
    EXPECT_FALSE(MatchInput(&shorter, "#?RADIANCE"));
    std::ostringstream tabs;
    TabIn(&tabs, 3);
    TabIn(&tabs, 0);
    EXPECT_EQ(tabs.str(), "\t\t\t");
}

} // namespace
