// Field and date commands of the main window: the capture-date command
// and the six-number date helpers that it and its dialog share.
//
// A date text reads "YYYY:MM:DD hh:mm:ss" (19 characters). Arithmetic on
// dates keeps the catalog's calendar: every fourth year is a leap year
// (as in PsecsFromDate), days carry before months, and a month or year
// step may end past its month's last day ("2011:01:31" plus one month is
// "2011:02:31"). For steps of days, hours, minutes and seconds from 1980
// to 2099 this is the Gregorian calendar. Nothing depends on the time
// zone.
#ifndef BV_SET_H
#define BV_SET_H

#include <cstddef>

#include "adjusttime_fields.h"

// Bytes a date text needs with its terminating NUL.
enum { DATE_TEXT_SIZE = 20 };

// Writes date into text (size bytes). false, with text empty when size
// allows, when the date is not legal or size is below DATE_TEXT_SIZE.
bool sprintDate(char* text, size_t size, const int date[6]);

// Reads "%d:%d:%d %d:%d:%d" from text into date (zeroed first); true only
// when all six numbers were read and the date is legal. On failure date
// keeps what was read; a null text gives false. A number that does not fit
// an int ends the reading.
bool sscanDate(int date[6], const char* text);

// Adds offset (any signs and sizes) to the legal date in place; the cost
// does not grow with the offset. false, date unchanged, when date is not
// legal or the result's year leaves 1980-9999.
bool adjDate(int date[6], const int offset[6]);

// The offset the date command offers: the last one entered, or the
// difference a synchronisation or an absolute change found. All zero at
// start; kept for the run, also after a cancelled dialog.
extern int dadjust[6];

// With exactly two selected records of two different legal dates, gives
// one the other's date as the change "Synchronize": the later one takes
// the earlier date, or, with later, the earlier one the later date.
// fields get the difference (new minus old) as 0 years, 0 months, days,
// hours, minutes, seconds, each part with the difference's sign; they are
// left alone when nothing was synchronised. false then.
bool syncDate(DateFieldTexts* fields, bool later);

// Set > Date...: one selected record gets an absolute date, two may be
// synchronised, more (or two, declined) are shifted by an offset. Each
// form is one undoable change echoed on the message line.
void adjustDate();

#endif
