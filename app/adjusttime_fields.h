// What the time adjustment dialog checks, without a display: the range of
// a six-number date and the reading of its six fields.
//
// Six-number dates hold year, month, day, hour, minute, second. Years are
// 1980 to 9999 everywhere, so a date text is always 19 characters. The day
// is never compared with its month's length: "2011:02:31" is legal.
#ifndef BV_ADJUSTTIME_FIELDS_H
#define BV_ADJUSTTIME_FIELDS_H

#include <array>
#include <string>

enum { DATE_YEAR_MIN = 1980, DATE_YEAR_MAX = 9999 };

// The six field texts of the dialog, year first.
using DateFieldTexts = std::array<std::string, 6>;

// true when year 1980-9999, month 1-12, day 1-31, hour 0-23, minute and
// second 0-59.
bool legalDate(const int date[6]);

// Reads a decimal int (blanks and a sign may come first) at text. Returns
// the first byte after the digits; null when there are no digits or the
// number does not fit an int (*value is then left alone).
const char* readDateNumber(const char* text, int* value);

// A whole field as the dialog takes it: blanks, a sign, base-10 digits
// ("08" is 8) and nothing after them. false for an empty text, garbage, or
// a number outside int.
bool dateFieldNumber(const std::string& text, int* value);

// A field read back by the date command: garbage or empty reads as 0.
int dateFieldOrZero(const std::string& text);

// Checks the six fields: bit i is set for each field i that is not a
// number or, when absolute, out of its range. values[i] gets each number
// (0 for one that is not). 0 when all pass.
int badDateFields(const DateFieldTexts& texts, bool absolute, int values[6]);

#endif
