#include "bv_set.h"

#include <cstdint>
#include <cstdio>

namespace {

// Days of four years in the catalog's calendar: one of them a leap year.
const int64_t daysPerCycle = 4 * 365 + 1;

// Index 0 stands for the December before January.
int monthLength(int64_t year, int64_t month)
{
    static const int days[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && year % 4 == 0 ? 29 : days[month];
}

// Rounds toward minus infinity; step is positive.
int64_t floorDiv(int64_t n, int64_t step)
{
    const int64_t q = n / step;
    return n % step != 0 && n < 0 ? q - 1 : q;
}

// Moves the units above *low by whole steps, leaving *low in [0, step).
void carry(int64_t* low, int64_t* high, int64_t step)
{
    const int64_t whole = floorDiv(*low, step);
    *high += whole;
    *low -= whole * step;
}

// Brings the day into its month, borrowing from or passing on to the
// months. Whole four-year cycles are taken at once: 48 month steps always
// add up to one cycle, so the walk that remains is at most 49 steps.
void carryDays(int64_t* year, int64_t* month, int64_t* day)
{
    if (*day < 1) {
        const int64_t cycles = -*day / daysPerCycle;
        *day += cycles * daysPerCycle;
        *year -= 4 * cycles;
    }
    while (*day < 1) {
        --*month;
        *day += monthLength(*year, *month);
        if (*month == 0) {
            --*year;
            *month = 12;
        }
    }
    if (*day > daysPerCycle + 31) {
        const int64_t cycles = (*day - 32) / daysPerCycle;
        *day -= cycles * daysPerCycle;
        *year += 4 * cycles;
    }
    while (*day > monthLength(*year, *month)) {
        *day -= monthLength(*year, *month);
        if (++*month > 12) {
            ++*year;
            *month = 1;
        }
    }
}

} // namespace

bool sprintDate(char* text, size_t size, const int date[6])
{
    if (text && size > 0)
        *text = '\0';
    if (!text || size < DATE_TEXT_SIZE || !legalDate(date))
        return false;
    std::snprintf(text, size, "%04d:%02d:%02d %02d:%02d:%02d", date[0], date[1], date[2],
                  date[3], date[4], date[5]);
    return true;
}

bool sscanDate(int date[6], const char* text)
{
    static const char separator[6] = {':', ':', ' ', ':', ':', '\0'};
    for (int i = 0; i < 6; ++i)
        date[i] = 0;
    if (!text)
        return false;
    const char* p = text;
    for (int i = 0; i < 6; ++i) {
        p = readDateNumber(p, &date[i]);
        if (!p)
            return false;
        // A blank between the numbers is optional, as in scanf: each
        // number skips the blanks before it.
        if (separator[i] == ':' && *p++ != ':')
            return false;
    }
    return legalDate(date);
}

bool adjDate(int date[6], const int offset[6])
{
    if (!legalDate(date))
        return false;
    int64_t year = date[0], month = date[1], day = date[2];
    int64_t hour = date[3], minute = date[4], second = date[5];
    second += offset[5];
    carry(&second, &minute, 60);
    minute += offset[4];
    carry(&minute, &hour, 60);
    hour += offset[3];
    carry(&hour, &day, 24);
    day += offset[2];
    carryDays(&year, &month, &day);
    // A month step is not followed by another day check.
    month += static_cast<int64_t>(offset[1]) - 1;
    carry(&month, &year, 12);
    ++month;
    year += offset[0];
    if (year < DATE_YEAR_MIN || year > DATE_YEAR_MAX)
        return false;
    const int64_t result[6] = {year, month, day, hour, minute, second};
    for (int i = 0; i < 6; ++i)
        date[i] = static_cast<int>(result[i]);
    return true;
}
