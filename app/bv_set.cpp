/*
 * Calculates with dates held as six numbers (year, month, day, hour, minute, second) and runs the
 * command that changes the capture dates of the selected records. adjustDate is the entry: one
 * selected record is set to an entered date, several are shifted by an offset, and exactly two may
 * first be synchronized to each other. Text becomes numbers through sscanDate, is moved by adjDate
 * and goes back through sprintDate, so a date that cannot be parsed or printed is not written. The
 * last offset stays in dadjust between calls and fills the next dialog. Record edits sit between
 * NewChange and CompleteChange, and afterDateChange then refreshes what depends on them.
 */
#include "bv_set.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>


#include "adjusttime_fields.h"
#include "bv_events.h"
#include "bv_select.h"
#include "dmessage.h"
#include "guiops.h"
#include "pmainw.h"
#include "quorvex.h"
#include "system.h"

namespace {

// Days of four years in the catalog's calendar: one of them a leap year.
const int64_t daysPerCycle = 4 * 365 + 1;

// Index 0 stands for the December before January.
int monthLength(int64_t year, int64_t month)
{
    static const int days[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Every year divisible by four is a leap year here, 1900 and 2100 included, which is what
    // makes daysPerCycle exact for any four years in a row.
    return month == 2 && year % 4 == 0 ? 29 : days[month];
}

// Rounds toward minus infinity; step is positive.
int64_t floorDiv(int64_t n, int64_t step)
{
    const int64_t q = n / step;
    // C++ division truncates toward zero, so a negative inexact quotient is lowered by one: -1 /
    // 60 gives 0, and the result is -1. carry then turns second -1 into 59 of the minute before.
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
        // Truncation leaves the day between -1460 and 0, so the loop below still does the last
        // borrowing. Day -1461 becomes day 0 four years earlier.
        const int64_t cycles = -*day / daysPerCycle;
        *day += cycles * daysPerCycle;
        *year -= 4 * cycles;
    }
    while (*day < 1) {
        // The month is stepped back before its length is added, because the borrowed days belong
        // to the earlier month: day 0 of March 2024 becomes 29 February. From January this reads
        // index 0, and only then are year and month renamed to December.
        --*month;
        *day += monthLength(*year, *month);
        if (*month == 0) {
            --*year;
            *month = 12;
        }
    }
    if (*day > daysPerCycle + 31) {
        // Subtracting 32 first keeps at least 32 days for the walk, so the day cannot fall below
        // 1. Day 1493 gives one cycle and leaves day 32.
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

// Needs a buffer of at least DATE_TEXT_SIZE and a date that legalDate accepts. On failure the text
// is left empty if there is room for the terminator.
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

// Numbers not reached stay 0, but those read before a failure remain in date, so callers must go
// by the result. Whatever follows the seconds is ignored.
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

// Works from seconds upward, so each carry reaches the next unit before that unit's own offset is
// added. The 64-bit copies keep large int offsets from overflowing, and date is written only on
// success.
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
    // The month counts from 0 during the carry: November plus 3 gives 13, which becomes 1 and one
    // more year, then February after the increment.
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

// ---- The capture-date command ---------------------------------------------


int dadjust[6] = {0, 0, 0, 0, 0, 0};

namespace {

// The record may number its fields differently from PDBFInfo, so the id is translated each time; a
// negative result means it has no such field.
int capDateField(const DBRecord& r)
{
    return DBFieldID::XlateID(r.GetFieldInfo(), &PDBFInfo, PDBFcapdate);
}

// The record's date text cut to fit text; false when it has none.
bool dateText(const DBRecord& r, char* text, int size)
{
    const int f = capDateField(r);
    return f >= 0 && r[f].GetNV() > 0 && r[f].Get(text, size, 0) == 1 && text[0];
}

std::vector<int> selectedIndices(PContextState* ctx)
{
    std::vector<int> out;
    // NextSelected moves i to a selected index, and the increment keeps the next call from finding
    // the same one again.
    for (int i = 0; ctx->NextSelected(&i); i++)
        out.push_back(i);
    return out;
}

void resortIfByDate()
{
    DBRecordList& shown = gMain->context()->Display();
    bool reverse = false;
    const int key = shown.SortOrder().GetSort(0, &reverse);
    // The list's primary sort key is translated back to PDBFInfo numbering before the comparison.
    // Sorting again keeps the direction the user had.
    if (key >= 0 && DBFieldID::XlateID(&PDBFInfo, shown.GetFieldInfo(), key) == PDBFcapdate)
        gMain->SortRecords(PDBFcapdate, reverse, false);
}

// What follows every date change, done or not.
void afterDateChange(int count, const char* verb, int echoed)
{
    gMain->ShowChange(SHOW_VIEWER | SHOW_INFO_FIELDS);
    resortIfByDate();
    if (gMain->ChangePending())
        gMain->NoChange();
    // With nothing changed, the timeline is not rebuilt and no action is echoed, but the steps
    // above have still run.
    if (count < 1)
        return;
    gContext.timeline_tab().sync();
    gMain->EchoAction(verb, echoed);
}

void writeDifference(DateFieldTexts* fields, int64_t seconds)
{
    // Years and months stay 0 because their length in days varies. 93784 seconds gives 1 day, 2
    // hours, 3 minutes, 4 seconds; a negative difference puts the sign on each nonzero part.
    const int64_t parts[4] = {seconds / 86400, seconds % 86400 / 3600, seconds % 3600 / 60,
                              seconds % 60};
    (*fields)[0] = "0";
    (*fields)[1] = "0";
    for (int i = 0; i < 4; i++)
        (*fields)[(size_t)i + 2] = std::to_string(parts[i]);
}

} // namespace

// With later set, the earlier record takes the later date; otherwise the later record takes the
// earlier one. All refusals come before NewChange, so none leaves a change open.
bool syncDate(DateFieldTexts* fields, bool later)
{
    PContext* ctx = gMain ? gMain->catalog() : nullptr;
    if (!ctx || !fields)
        return false;
    const std::vector<int> picked = selectedIndices(ctx);
    if (picked.size() != 2)
        return false;
    char text[2][DATE_TEXT_SIZE];
    int date[6];
    // Copying a text that is no date would spread it, and the difference
    // would be taken from 0.
    for (int k = 0; k < 2; k++)
        if (!dateText(ctx->Display()[picked[(size_t)k]], text[k], DATE_TEXT_SIZE) ||
            !sscanDate(date, text[k]))
            return false;
    // Comparing as text gives time order because zero-padded fields run from year to second.
    const int cmp = std::strcmp(text[0], text[1]);
    if (cmp == 0)
        return false;
    const int earlier = cmp < 0 ? 0 : 1;
    const int target = later ? earlier : 1 - earlier;
    gMain->NewChange("Synchronize");
    DBRecord& r = gMain->ChangeRecord(picked[(size_t)target]);
    r.SetField(capDateField(r), text[1 - target]);
    afterDateChange(gMain->CompleteChange(), "Synchronized", 1);
    // New date minus old date of the changed record, taken from the saved texts since the record
    // already holds the new one. Moving 10:00 to 10:05 gives +5 minutes.
    writeDifference(fields, PsecsFromDate(text[1 - target]) - PsecsFromDate(text[target]));
    return true;
}

namespace {

// How the dialog was filled for one record.
struct AbsoluteStart {
    int old[6];
    bool oldLegal;
};

void fillFields(TimeAdjustment* dialog, const int values[6], bool yearWide)
{
    for (int i = 0; i < 6; i++) {
        char text[16];
        std::snprintf(text, sizeof text, i == 0 && yearWide ? "%04d" : "%02d", values[i]);
        dialog->fields[(size_t)i] = text;
    }
}

bool offerAbsolute(TimeAdjustment* dialog, AbsoluteStart* start)
{
    PContext* ctx = gMain->catalog();
    int first = 0;
    ctx->NextSelected(&first);
    const DBRecord& r = ctx->Display()[first];
    // Starts empty because dateText can return without writing to it; an empty text then counts as
    // an illegal date.
    char text[32] = "";
    dateText(r, text, sizeof text);
    start->oldLegal = sscanDate(start->old, text);
    int offered[6];
    if (start->oldLegal) {
        char shown[32];
        if (!PDBformatDate(shown, sizeof shown, r[capDateField(r)]))
            return false;
        dialog->dateLabel = wxString::FromUTF8(shown);
        std::memcpy(offered, start->old, sizeof offered);
        // An offset that leaves the years offers the date itself.
        adjDate(offered, dadjust);
    } else {
        dialog->dateLabel = _("Illegal Date");
        char now[CVTDATE_SIZE];
        sscanDate(offered, cvtdate(now, std::time(nullptr), sizeof now));
    }
    dialog->modeLabel = _("Set to:");
    fillFields(dialog, offered, true);
    return true;
}

void offerOffset(TimeAdjustment* dialog, int count)
{
    dialog->dateLabel = wxString::Format(_("%d records selected"), count);
    dialog->modeLabel = _("Adjust by:");
    fillFields(dialog, dadjust, false);
}

// For a single record this puts a whole date, not an offset, into dadjust until rememberAbsolute
// converts it.
void readBack(const DateFieldTexts& fields)
{
    for (int i = 0; i < 6; i++)
        dadjust[i] = dateFieldOrZero(fields[(size_t)i]);
}

// The two-record question; true when it settled the command.
bool askSynchronize()
{
    const wxString labels[4] = {wxString(), _("Later"), wxString(), wxString()};
    gConfirmResponse = asker().AskQuestion(_("Adjust Date"), _("Synchronize to earlier date/time?"),
                                           "wxART_QUESTION", QB_OK | QB_YES | QB_CANCEL, QB_YES,
                                           labels);
    // Any other answer leads on to the offset dialog for the two records.
    if (gConfirmResponse != QB_ANSWER_OK && gConfirmResponse != QB_ANSWER_YES)
        return false;
    DateFieldTexts fields;
    syncDate(&fields, gConfirmResponse == QB_ANSWER_YES);
    // Keeps the difference as the offset the next dialog offers, so other images can be shifted by
    // the same amount.
    readBack(fields);
    return true;
}

bool allZero(const int values[6])
{
    for (int i = 0; i < 6; i++)
        if (values[i] != 0)
            return false;
    return true;
}

// The entered date becomes the offset from the old one, field by field.
void rememberAbsolute(const AbsoluteStart& start, int entered[6])
{
    std::memcpy(entered, dadjust, sizeof dadjust);
    // Fields may be negative: from 31 January to 1 February is month +1, day -30, which adjDate
    // resolves to the entered date. Without a legal old date the offset is one second, so that
    // allZero does not end the command and the next offer is one second on.
    for (int i = 0; i < 6; i++)
        dadjust[i] = start.oldLegal ? entered[i] - start.old[i] : (i == 5 ? 1 : 0);
}

void shiftOne(DBRecord& r)
{
    char text[32];
    // A record without a date is passed over silently; one whose date cannot be read or shifted is
    // logged and keeps its text.
    if (!dateText(r, text, sizeof text))
        return;
    int date[6];
    char shifted[DATE_TEXT_SIZE];
    if (sscanDate(date, text) && adjDate(date, dadjust) &&
        sprintDate(shifted, sizeof shifted, date)) {
        r.SetField(capDateField(r), shifted);
        return;
    }
    const char* file = PDBgetField(r, PDBFfile).GetString(0);
    dmessagef(DMCdata, __FILE__, __LINE__, "Illegal date for image '%s'", file ? file : "");
}

void applyDates(bool absolute, const int entered[6])
{
    char text[DATE_TEXT_SIZE];
    // Checked before NewChange, so an illegal entry ends the command with no change begun.
    if (absolute && !sprintDate(text, sizeof text, entered))
        return;
    gMain->NewChange("Adjust Time");
    PContext* ctx = gMain->catalog();
    for (int i = 0; ctx->NextSelected(&i); i++) {
        DBRecord& r = gMain->ChangeRecord(i);
        if (absolute && capDateField(r) >= 0)
            r.SetField(capDateField(r), text);
        else if (!absolute)
            shiftOne(r);
    }
    const int count = gMain->CompleteChange();
    afterDateChange(count, "Adjusted", count);
}

} // namespace

void adjustDate()
{
    if (!gMain)
        return;
    const int count = gMain->context()->TotalSelected();
    if (count < 1 || gMain->RefuseChange())
        return;
    const bool absolute = count == 1;
    if (count == 2 && askSynchronize())
        return;
    TimeAdjustment dialog;
    dialog.absolute = absolute;
    AbsoluteStart start = {{0, 0, 0, 0, 0, 0}, false};
    if (absolute && !offerAbsolute(&dialog, &start))
        return;
    if (!absolute)
        offerOffset(&dialog, count);
    gConfirmResponse = asker().AskTimeAdjustment(&dialog);
    // The fields are read back before the answer is examined, so dadjust is replaced even when the
    // dialog is cancelled.
    readBack(dialog.fields);
    int entered[6] = {0, 0, 0, 0, 0, 0};
    if (absolute)
        rememberAbsolute(start, entered);
    // For a single record, zero offsets mean that the entered date equals the old one, and nothing
    // needs writing.
    if (cancelResponse() || allZero(dadjust))
        return;
    applyDates(absolute, entered);
}
