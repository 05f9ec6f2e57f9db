// The number readers of the commands, text by text side by side: typed
// field values, search terms, the search radius, the print density and
// the fields of a date. Each column is what that reader takes and makes of
// the text; "-" is a refusal.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "adjusttime_fields.h"
#include "numread.h"
#include "pdensity.h"
#include "psearch.h"
#include "psetfield.h"

namespace {

// Neither std::to_string nor %g prints a lone minus, so a refusal can't be confused with a value.
// Read() puts the untouched number behind it.
const char kRefused[] = "-";

// Six significant digits from %g give float and double results one notation, so 0.004 reads the
// same from either. Narrowing still shows where it matters: 1e-40 kept in a float prints as
// 9.99995e-41.
std::string Shown(double v)
{
    // printf may write a NaN whose sign bit is set as "-nan", and the sign of 0/0 varies by
    // platform, so NaNs get one spelling here.
    if (std::isnan(v))
        return "nan"; // of either sign
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string FieldInt(const char* text)
{
    int v = 0;
    return ParseFieldInt(text, &v) ? std::to_string(v) : kRefused;
}

std::string SearchInt(const char* text)
{
    // The reader fills a long, yet the rows expect 2147483648 to be refused: the range is that of
    // a 32-bit int even where long is wider.
    long v = 0;
    return searchInteger(text, &v) ? std::to_string(v) : kRefused;
}

// The value, then "|" and what is left after it.
std::string DateNumber(const char* text)
{
    int v = 0;
    // Null is the refusal; otherwise the pointer is at the first character not read. "12:30"
    // becomes "12|:30", and a text used up whole ends in a bare bar, as "42|".
    const char* rest = readDateNumber(text, &v);
    return rest ? std::to_string(v) + "|" + rest : kRefused;
}

std::string FieldReal(const char* text)
{
    // The value arrives in a float, so one too large for it shows as inf: 1e39 does, while
    // SearchReal's double keeps 1e+39.
    float v = 0;
    return ParseFieldReal(text, &v) ? Shown(v) : kRefused;
}

std::string SearchReal(const char* text)
{
    double v = 0;
    return searchNumber(text, &v) ? Shown(v) : kRefused;
}

std::string Density(const char* text)
{
    float v = 0;
    return parseDensity(wxString::FromUTF8(text), &v) ? Shown(v) : kRefused;
}

std::string Radius(const char* text)
{
    float v = 0;
    return parseRadius(text, &v) ? Shown(v) : kRefused;
}

// The three readers differ in blanks and in what may follow the number. Field values take no
// blanks, search terms take spaces and tabs on both sides but no newline, and dates skip any of
// these in front and hand back the rest. All read decimal, so "08" is 8, and all refuse a value
// outside the int range instead of clamping it.
TEST(NumberReaders, Integers)
{
    const struct {
        const char* text;
        const char* field;  // ParseFieldInt
        const char* search; // searchInteger
        const char* date;   // readDateNumber
    } rows[] = {
        {"42", "42", "42", "42|"},
        {"-7", "-7", "-7", "-7|"},
        {"+12", "12", "12", "12|"},
        {"08", "8", "8", "8|"},
        {"2147483647", "2147483647", "2147483647", "2147483647|"},
        {"-2147483648", "-2147483648", "-2147483648", "-2147483648|"},
        {"2147483648", "-", "-", "-"},
        {"-2147483649", "-", "-", "-"},
        {"99999999999999999999", "-", "-", "-"},
        {" 5", "-", "5", "5|"},
        {"\t5", "-", "5", "5|"},
        {"\n5", "-", "-", "5|"},
        {"5 ", "-", "5", "5| "},
        {"5\t", "-", "5", "5|\t"},
        {"5\n", "-", "-", "5|\n"},
        {"5 5", "-", "-", "5| 5"},
        {"12x", "-", "-", "12|x"},
        {"12:30", "-", "-", "12|:30"},
        {"1/2", "-", "-", "1|/2"},
        {"1.5", "-", "-", "1|.5"},
        {"0x10", "-", "-", "0|x10"},
        {"", "-", "-", "-"},
        {" ", "-", "-", "-"},
        {"+", "-", "-", "-"},
        {"- 5", "-", "-", "-"},
        {"+-5", "-", "-", "-"},
        {"inf", "-", "-", "-"},
        {"x5", "-", "-", "-"},
    };
    for (const auto& r : rows) {
        // Quotes around the text keep its leading and trailing blanks visible in a failure
        // message.
        EXPECT_EQ(FieldInt(r.text), r.field) << '"' << r.text << '"';
        EXPECT_EQ(SearchInt(r.text), r.search) << '"' << r.text << '"';
        EXPECT_EQ(DateNumber(r.text), r.date) << '"' << r.text << '"';
    }
    EXPECT_EQ(FieldInt(nullptr), kRefused);
    EXPECT_EQ(SearchInt(nullptr), kRefused);
}

// Only field values and search terms take a fraction, and a search term must also come out finite:
// "1/0" is inf to the one and refused by the other. A density must be above zero, a radius may be
// zero, and both refuse what overflows a float. Underflow counts as zero, so "1e-400" passes as a
// radius but not as a density, whereas "1e999" is refused throughout.
TEST(NumberReaders, Reals)
{
    const struct {
        const char* text;
        const char* field;   // ParseFieldReal
        const char* search;  // searchNumber
        const char* density; // parseDensity
        const char* radius;  // parseRadius
    } rows[] = {
        {"2.5", "2.5", "2.5", "2.5", "2.5"},
        {".5", "0.5", "0.5", "0.5", "0.5"},
        {"5.", "5", "5", "5", "5"},
        {"+.5", "0.5", "0.5", "0.5", "0.5"},
        {"-.5", "-0.5", "-0.5", "-", "-"},
        {"-5", "-5", "-5", "-", "-"},
        {"0", "0", "0", "-", "0"},
        {"1e3", "1000", "1000", "1000", "1000"},
        {"0x10", "16", "16", "16", "16"},
        {" 2.5", "-", "2.5", "2.5", "2.5"},
        {"\t2.5", "-", "2.5", "2.5", "2.5"},
        {"\n2.5", "-", "-", "2.5", "-"},
        {"2.5 ", "-", "2.5", "2.5", "2.5"},
        {"2.5\t", "-", "2.5", "2.5", "2.5"},
        {"2.5\n", "-", "-", "-", "-"},
        {"1/250", "0.004", "0.004", "-", "-"},
        {"-3/4", "-0.75", "-0.75", "-", "-"},
        {"1/-2", "-0.5", "-0.5", "-", "-"},
        {"1/.5", "2", "2", "-", "-"},
        {"1 /2", "-", "0.5", "-", "-"},
        {"1/ 2", "-", "0.5", "-", "-"},
        {" 1 / 4 ", "-", "0.25", "-", "-"},
        {"1/0", "inf", "-", "-", "-"},
        {"-1/0", "-inf", "-", "-", "-"},
        {"0/0", "nan", "-", "-", "-"},
        {"1e5/1e-5", "1e+10", "1e+10", "-", "-"},
        {"1e308/1e-308", "inf", "-", "-", "-"},
        {"1e39", "inf", "1e+39", "-", "-"},
        {"1e300", "inf", "1e+300", "-", "-"},
        {"1e-400", "0", "0", "-", "0"},
        {"-1e-400", "-0", "-0", "-", "-0"},
        {"1e-40", "9.99995e-41", "1e-40", "9.99995e-41", "9.99995e-41"},
        {"1e999", "-", "-", "-", "-"},
        {"inf", "-", "-", "-", "-"},
        {"-inf", "-", "-", "-", "-"},
        {"infinity", "-", "-", "-", "-"},
        {"nan", "-", "-", "-", "-"},
        {"1/inf", "-", "-", "-", "-"},
        {"1/nan", "-", "-", "-", "-"},
        {"", "-", "-", "-", "-"},
        {" ", "-", "-", "-", "-"},
        {".", "-", "-", "-", "-"},
        {"-", "-", "-", "-", "-"},
        {"3.5kg", "-", "-", "-", "-"},
        {"300 dpi", "-", "-", "-", "-"},
        {"1,5", "-", "-", "-", "1.5"}, // Find Nearby takes a decimal comma
        {"1/2/3", "-", "-", "-", "-"},
        {"/4", "-", "-", "-", "-"},
        {"4/", "-", "-", "-", "-"},
        {"1/x", "-", "-", "-", "-"},
        {"1//2", "-", "-", "-", "-"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(FieldReal(r.text), r.field) << '"' << r.text << '"';
        EXPECT_EQ(SearchReal(r.text), r.search) << '"' << r.text << '"';
        EXPECT_EQ(Density(r.text), r.density) << '"' << r.text << '"';
        EXPECT_EQ(Radius(r.text), r.radius) << '"' << r.text << '"';
    }
    EXPECT_EQ(FieldReal(nullptr), kRefused);
    EXPECT_EQ(SearchReal(nullptr), kRefused);
    EXPECT_EQ(Radius(nullptr), kRefused);
}

// ---- The shared reader, under rules no command uses yet

// The value, then "|" and what is left after it; untouched values stay 99.
std::string Read(bool real, const char* text, const NumberRules& rules)
{
    // Both start at 99 so that a refusal also proves the output was left alone: "1/x" must give
    // "-99", and a reader that stored the 1 before failing would give "-1". An accepted -99 would
    // still differ, by its bar.
    int n = 99;
    double x = 99;
    const char* rest = real ? readReal(text, rules, &x) : readInteger(text, rules, &n);
    if (!rest)
        return kRefused + (real ? Shown(x) : std::to_string(n));
    return (real ? Shown(x) : std::to_string(n)) + "|" + rest;
}

TEST(NumberReader, Rules)
{
    // Blanks before, after, whole text, fraction.
    const NumberRules prefix = {NB_NONE, NB_NONE, false, NF_ANY};
    // NF_FINITE refuses "1/0 x" although a prefix is enough here. Blanks around the slash and
    // after the number are consumed, so "\t2 / 4\n; x" leaves "; x".
    const NumberRules prefixBlanks = {NB_ANY, NB_ANY, false, NF_FINITE};
    // With the whole text required, anything but blanks after the number is a refusal: "5 5" fails
    // where a prefix rule would stop after the first 5.
    const NumberRules whole = {NB_ANY, NB_ANY, true, NF_NONE};
    // Without fractions the slash is ordinary following text, so "1/2" gives 1 and leaves "/2" to
    // the caller.
    const NumberRules prefixNoFraction = {NB_NONE, NB_NONE, false, NF_NONE};
    // Long enough to show a reader that copies into a short fixed buffer or limits the digits. In
    // longReal the 1 stands at the 5001st decimal place, and the exponent 5001 brings it back to
    // exactly 1.
    const std::string zeros(5000, '0');
    const std::string longInt = zeros + "7", longReal = "0." + zeros + "1e5001";
    // Rows hold pointers into longInt and longReal and references to the rule sets, so those must
    // stay alive and unchanged until the loop is done.
    const struct {
        const char* why;
        bool real;
        const char* text;
        const NumberRules& rules;
        const char* expect; // "-99": refused, the value untouched
    } rows[] = {
        {"a fraction ends the prefix", true, "1/2 rest", prefix, "0.5| rest"},
        {"a slash needs its divisor", true, "1/x", prefix, "-99"},
        {"nor does a prefix end at the slash", true, "3/", prefix, "-99"},
        {"no fraction: the slash is left", true, "1/2", prefixNoFraction, "1|/2"},
        {"integers know no slash", false, "1/2", prefix, "1|/2"},
        {"blanks after the prefix are passed", true, "\t2 / 4\n; x", prefixBlanks, "0.5|; x"},
        {"a finite quotient, even in a prefix", true, "1/0 x", prefixBlanks, "-99"},
        {"any blank after the whole text", false, "\n5\r\n", whole, "5|"},
        {"a vertical tab is a blank too", true, "\v5\f", whole, "5|"},
        {"a blank inside is not", false, "5 5", whole, "-99"},
        {"a long integer", false, longInt.c_str(), whole, "7|"},
        {"a long real", true, longReal.c_str(), whole, "1|"},
        {"null text", false, nullptr, whole, "-99"},
        {"null text, real", true, nullptr, prefix, "-99"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Read(r.real, r.text, r.rules), r.expect) << r.why;
}

} // namespace
