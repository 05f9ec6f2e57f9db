/*
 * Turns the six texts of a date into numbers and tests them against one table of limits, year
 * first. The whole-field readers go through readDateNumber, which may stop before the end of the
 * text, and add the demand that nothing is left over.
 */
#include "adjusttime_fields.h"

#include "numread.h"

namespace {

const int fieldMin[6] = {DATE_YEAR_MIN, 1, 1, 0, 0, 0};
const int fieldMax[6] = {DATE_YEAR_MAX, 12, 31, 23, 59, 59};

} // namespace

bool legalDate(const int date[6])
{
    for (int i = 0; i < 6; ++i)
        if (date[i] < fieldMin[i] || date[i] > fieldMax[i])
            return false;
    return true;
}

const char* readDateNumber(const char* text, int* value)
{
    NumberRules rules;
    rules.before = NB_ANY;
    rules.wholeText = false;
    return readInteger(text, rules, value);
}

bool dateFieldNumber(const std::string& text, int* value)
{
    int n = 0;
    const char* end = readDateNumber(text.c_str(), &n);
    // Comparing with size() also rejects digits followed by an embedded null byte.
    if (!end || end != text.c_str() + text.size())
        return false;
    *value = n;
    return true;
}

int dateFieldOrZero(const std::string& text)
{
    int n = 0;
    return dateFieldNumber(text, &n) ? n : 0;
}

int badDateFields(const DateFieldTexts& texts, bool absolute, int values[6])
{
    int bad = 0;
    for (int i = 0; i < 6; ++i) {
        values[i] = 0;
        // Month "13" with absolute set gives bit 1, a result of 2.
        if (!dateFieldNumber(texts[i], &values[i]))
            bad |= 1 << i;
        else if (absolute && (values[i] < fieldMin[i] || values[i] > fieldMax[i]))
            bad |= 1 << i;
    }
    return bad;
}
