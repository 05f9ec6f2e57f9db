#include "numread.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

bool isBlank(char c, NumberBlanks blanks)
{
    if (blanks == NB_SPACE_TAB)
        return c == ' ' || c == '\t';
    if (blanks == NB_ANY)
        return c == ' ' || (c >= '\t' && c <= '\r');
    return false;
}

const char* skipBlanks(const char* p, NumberBlanks blanks)
{
    while (isBlank(*p, blanks))
        p++;
    return p;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// strtol and strtod would also take their own blanks after the sign,
// "inf" and "nan".
bool startsNumber(const char* p, bool real)
{
    p += *p == '+' || *p == '-';
    return isDigit(*p) || (real && *p == '.' && isDigit(p[1]));
}

// After a number and its blanks: where reading stops, null when the rules
// want the whole text and more follows.
const char* finish(const char* p, const NumberRules& rules)
{
    return rules.wholeText && *p ? nullptr : p;
}

// One finite real at p with its blanks; null when there is none.
const char* finiteReal(const char* p, const NumberRules& rules, double* value)
{
    p = skipBlanks(p, rules.before);
    if (!startsNumber(p, true))
        return nullptr;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p || !std::isfinite(v))
        return nullptr;
    *value = v;
    return skipBlanks(end, rules.after);
}

} // namespace

const char* readInteger(const char* text, const NumberRules& rules, int* value)
{
    if (!text)
        return nullptr;
    const char* p = skipBlanks(text, rules.before);
    if (!startsNumber(p, false))
        return nullptr;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return nullptr;
    const char* rest = finish(skipBlanks(end, rules.after), rules);
    if (rest)
        *value = (int)v;
    return rest;
}

const char* readReal(const char* text, const NumberRules& rules, double* value)
{
    double a = 0, b = 1;
    const char* p = text ? finiteReal(text, rules, &a) : nullptr;
    if (p && rules.fraction != NF_NONE && *p == '/')
        p = finiteReal(p + 1, rules, &b);
    if (!p || (rules.fraction == NF_FINITE && (b == 0 || !std::isfinite(a / b))))
        return nullptr;
    const char* rest = finish(p, rules);
    if (rest)
        *value = a / b;
    return rest;
}
