/*
 * Defines the table of standard image fields and the smaller search table, turns capture dates
 * into seconds, and renders field values as short display text. Two global table objects are
 * filled during static initialisation from the constant rows below, which also carry the formatter
 * to use for a field. Date display and PsecsFromDate go through one parser, so they accept the
 * same dates. The formatters write into the caller's buffer; for a value they can't use they leave
 * an empty string and return null. The last two functions work on whole records: one fills a query
 * from a record, the other compares display orientation.
 */
#include "quorvex.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bvcompat.h"
#include "dmessage.h"

namespace {

// One row of the standard table; the PDBFieldInfo constructor passes everything but the id to
// Field and uses the id only to check the result.
struct StdField {
    PDBFieldID id;
    const char* name;
    DBDataType type;
    const char* description;
    int flags;
    DBFormatter formatter; // null: the table's default for the type
};

// Rows must stand in the order of the PDBFieldID values, because the constructor expects Field to
// return each row's own id. A new field needs its enumerator and its row at the same position.
const StdField standard_fields[PDBnfields] = {
    {PDBFfile, "File", DBDTstring, "File Name", 0x1900, nullptr},
    {PDBFlocation, "Location", DBDTstring, "File Location", 0x801, PDBformatFolder},
    {PDBFnbytes, "NBytes", DBDTint, "File Length (bytes)", 0x1800, nullptr},
    {PDBFhashval, "HashVal", DBDTint, "File Hash Value", 0x1A00, nullptr},
    {PDBFformat, "Format", DBDTstring, "File Format", 0, nullptr},
    {PDBFmodtime, "ModTime", DBDTint, "File Modified Time", 0x200, nullptr},
    {PDBFcapdate, "CapDate", DBDTstring, "Capture Date and Time", 0x100, PDBformatDate},
    {PDBFgmtdate, "GMTdate", DBDTstring, "Precise GMT at Capture", 0, PDBformatDate},
    {PDBFlatitude, "Latitude", DBDTfloat, "Degrees North Latitude", 0x400, nullptr},
    {PDBFlongitude, "Longitude", DBDTfloat, "Degrees East Longitude", 0x400, nullptr},
    {PDBFaltitude, "Altitude", DBDTfloat, "Meters above Sea Level", 0x400, nullptr},
    {PDBFbearing, "Bearing", DBDTfloat, "Sight Bearing degrees East of North", 0x400, nullptr},
    {PDBFsubject, "Subject", DBDTstring, "General Subject", 0xD00, nullptr},
    {PDBFtitle, "Title", DBDTstring, "Title", 0x500, nullptr},
    {PDBFowner, "Owner", DBDTstring, "Content Owner", 0x400, nullptr},
    {PDBFhistory, "History", DBDTstring, "File History", 0x1, nullptr},
    {PDBFalbum, "Album", DBDTstring, "Album Containing File", 0x501, nullptr},
    {PDBFposition, "Position", DBDTint, "Position in Album", 0x601, nullptr},
    {PDBFcaption, "Caption", DBDTstring, "Caption in Album", 0x401, nullptr},
    {PDBFkeyword, "Keyword", DBDTstring, "Keyword for Search", 0x501, nullptr},
    {PDBFcomment, "Comment", DBDTstring, "File Comment", 0x501, nullptr},
    {PDBFsource, "Source", DBDTint, "Image Source Class", 0, PDBformatSource},
    {PDBFmake, "Make", DBDTstring, "Source Manufacturer", 0, nullptr},
    {PDBFmodel, "Model", DBDTstring, "Source Model", 0, nullptr},
    {PDBFversion, "Version", DBDTstring, "Source Software Version", 0, nullptr},
    {PDBFquality, "Quality", DBDTint, "Compression Quality (0-100)", 0, nullptr},
    {PDBFcrop, "Crop", DBDTint, "Cropping Rectangle", 0x601, nullptr},
    {PDBForient, "Orient", DBDTint, "Rotation for Display (degrees CW)", 0x600, nullptr},
    {PDBFflip, "Flip", DBDTint, "Flip Horiz. (1) or Vert. (2)", 0x600, nullptr},
    {PDBFredeye, "RedEye", DBDTint, "Red-eye Removal Regions", 0x601, nullptr},
    {PDBFspotexp, "SpotExp", DBDTint, "Spot-metered Exposure Regions", 0x601, nullptr},
    {PDBFxsize, "XSize", DBDTint, "Image Width", 0x800, nullptr},
    {PDBFysize, "YSize", DBDTint, "Image Height", 0x800, nullptr},
    {PDBFxdensity, "XDensity", DBDTfloat, "Horizontal Density (ppi)", 0, nullptr},
    {PDBFydensity, "YDensity", DBDTfloat, "Vertical Density (ppi)", 0, nullptr},
    {PDBFxangle, "XAngle", DBDTfloat, "Horizontal View Angle (degrees)", 0, nullptr},
    {PDBFyangle, "YAngle", DBDTfloat, "Vertical View Angle (degrees)", 0, nullptr},
    {PDBFview, "View", DBDTstring, "View Specification (Radiance)", 0, nullptr},
    {PDBFstonits, "StoNits", DBDTfloat, "Sample to Nits Conversion Factor", 0x200, nullptr},
    {PDBFexptime, "ExpTime", DBDTfloat, "Exposure Duration (seconds)", 0, PDBformatExposure},
    {PDBFaperture, "Aperture", DBDTfloat, "Camera F-stop", 0, PDBformatAperture},
    {PDBFasa, "ASA", DBDTfloat, "Sensitivity (ISO)", 0, nullptr},
    {PDBFflash, "Flash", DBDTint, "Flash Setting", 0, PDBformatFlash},
    {PDBFwhitebal, "WhiteBal", DBDTint, "White Balance (illuminant)", 0, PDBformatWhiteBal},
    {PDBFfocus, "Focus", DBDTfloat, "Focus Distance (meters)", 0, PDBformatFocus},
};

// Looked up by name in PDBFInfo, so each spelling must match a name in standard_fields.
const char* const search_fields[] = {"Subject", "CapDate", "Album", "Keyword"};

// Days before each month in a common year.
const int Pjdate[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

const char* const Month[12] = {"Jan", "Feb", "March", "April", "May", "June",
                               "July", "Aug", "Sept", "Oct", "Nov", "Dec"};

// Month and day count from 1. The ranges hold only after parse_date has returned true; Month and
// Pjdate are indexed with month - 1 on the strength of that.
struct DateParts {
    int year, month, day, hour, minute, second;
};

// Digits at every place of "YYYY:MM:DD hh:mm:ss": the parts read as the
// scan below would read them, without its cost (a catalog's timeline
// parses every record's date when it opens).
bool parse_plain_date(const char* text, DateParts* d)
{
    // A '0' in the form stands for any digit; every other character must match exactly. The caller
    // has already checked that there are 19 characters to read.
    static const char form[] = "0000:00:00 00:00:00";
    for (int i = 0; i < 19; i++)
        if (form[i] == '0' ? text[i] < '0' || text[i] > '9' : text[i] != form[i])
            return false;
    auto num = [text](int at, int n) {
        int v = 0;
        for (int i = at; i < at + n; i++)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    *d = {num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2)};
    return true;
}

// Accepts exactly 19 characters with the year 1980 or later and each part within its range. After
// false the parts may be partly filled and must not be used.
bool parse_date(const char* text, DateParts* d)
{
    if (!text || std::strlen(text) != 19)
        return false;
    // The scan takes over for spellings with something other than a digit in a digit place, such
    // as the blank-padded "2004: 3: 7  9:05:00", since %d skips leading blanks.
    if (!parse_plain_date(text, d) &&
        std::sscanf(text, "%d:%d:%d %d:%d:%d", &d->year, &d->month, &d->day, &d->hour,
                    &d->minute, &d->second) != 6)
        return false;
    return d->year >= 1980 && d->month >= 1 && d->month <= 12 && d->day >= 1 &&
           d->day <= 31 && d->hour >= 0 && d->hour <= 23 && d->minute >= 0 &&
           d->minute <= 59 && d->second >= 0 && d->second <= 59;
}

// Expands one date template; false when the result does not fit in size
// bytes with its terminator.
bool expand_date(const char* tmpl, const DateParts& d, char* out, int size)
{
    // The result is built in full before its length is known, so out stays untouched when it
    // doesn't fit.
    std::string text;
    for (const char* p = tmpl; *p;) {
        // Tested before the single letters, since 'M' alone is the code for the month number.
        if (std::strncmp(p, "Month", 5) == 0) {
            text += Month[d.month - 1];
            p += 5;
            continue;
        }
        const char c = *p;
        int run = 1;
        while (p[run] == c)
            run++;
        p += run;
        char num[16] = "";
        // The length of a run selects the width: for March, M gives "3" and MM gives "03". A run
        // of three or more has no form and adds nothing.
        const char* form = run == 1 ? "%d" : run == 2 ? "%02d" : nullptr;
        switch (c) {
        case 'M':
            if (form) std::snprintf(num, sizeof num, form, d.month);
            break;
        case 'D':
            if (form) std::snprintf(num, sizeof num, form, d.day);
            break;
        case 'Y':
            if (run == 2)
                std::snprintf(num, sizeof num, "%02d", d.year % 100);
            else if (run == 4)
                std::snprintf(num, sizeof num, "%04d", d.year);
            break;
        case 'H':
            if (form) std::snprintf(num, sizeof num, form, d.hour);
            break;
        case 'h':
            // Twelve-hour clock: hours 0 and 12 both show as 12, and 14 shows as 2.
            if (form) std::snprintf(num, sizeof num, form, d.hour % 12 ? d.hour % 12 : 12);
            break;
        case 'm':
            if (form) std::snprintf(num, sizeof num, form, d.minute);
            break;
        case 's':
            if (form) std::snprintf(num, sizeof num, form, d.second);
            break;
        case '@':
            if (run == 1)
                std::snprintf(num, sizeof num, "%s", d.hour < 12 ? "a" : "p");
            else if (run == 2)
                std::snprintf(num, sizeof num, "%s", d.hour < 12 ? "am" : "pm");
            break;
        // Separators are copied as they stand, the whole run at once; num stays empty, so the
        // append below adds nothing.
        default:
            text.append((size_t)run, c);
            break;
        }
        text += num;
    }
    if ((int)text.size() >= size)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

bool first_float(const DBField& value, float* x)
{
    // Type and count are tested before the read, so x is left unset on false and callers must
    // return without using it.
    if (value.GetDT() != DBDTfloat || value.GetNV() == 0)
        return false;
    *x = value.GetFloat(0);
    return true;
}

bool first_int(const DBField& value, int* x)
{
    if (value.GetDT() != DBDTint || value.GetNV() == 0)
        return false;
    *x = value.GetInt(0);
    return true;
}

// Clears whatever a formatter has already written, such as a "1/" prefix, so a caller that ignores
// the null still finds an empty string. The buffer must hold at least one byte.
char* fail_empty(char* buffer)
{
    *buffer = '\0';
    return nullptr;
}

// A float value formatted by DBformatFloat into buffer.
char* format_float(char* buffer, int size, float x)
{
    DBField f(x);
    return DBformatFloat(buffer, size, f);
}

// Maps an angle to 0..359. The remainder takes the sign of deg, so -90 stays -90 and needs the
// added turn to become 270.
int normalised_degrees(int deg)
{
    deg %= 360;
    return deg < 0 ? deg + 360 : deg;
}

} // namespace

PDBFieldInfo::PDBFieldInfo()
{
    for (const StdField& f : standard_fields) {
        int i = Field(f.name, f.type, f.description, f.flags, f.formatter);
        if (i != f.id)
            dmessage(DMCassert, "enumeration error in PDBFieldInfo", __FILE__, __LINE__);
    }
    SortOrder().AddSort(PDBFfile);
    SortOrder().AddSort(PDBFcapdate);
    SortOrder().AddSort(PDBFsubject);
    SortOrder().AddSort(PDBFowner);
}

// Each field takes its details from the standard table, so the two tables describe it alike. Ids
// in this table are its own, not PDBFieldID values.
PDBSearchFieldInfo::PDBSearchFieldInfo()
{
    for (const char* name : search_fields) {
        int id = PDBFInfo.GetID(name);
        if (Field(name, PDBFInfo.GetDetails(id)) < 0)
            dmessage(DMCassert, "define error in PDBSearchFieldInfo", __FILE__, __LINE__);
    }
}

// Defined in this order so the search table can copy from the standard one.
PDBFieldInfo PDBFInfo;
PDBSearchFieldInfo PDBSFInfo;

// The id is one of PDBFInfo's; the record may use another table, so it is translated to that
// table's index first. A record without a table, or a table without the field, yields the shared
// DBRecord::Efield rather than an error.
const DBField& PDBgetField(const DBRecord& r, PDBFieldID id)
{
    const DBFieldInfo* table = r.GetFieldInfo();
    if (!table)
        return DBRecord::Efield;
    int i = table->XlateID(&PDBFInfo, id);
    return i < 0 ? DBRecord::Efield : r[i];
}

// Seconds counted from the start of 1980, or 0 for a date that parse_date rejects; the timeline
// takes 0 as no usable time. Within a day the result must grow by exactly the clock's seconds,
// because PTimeline::Seconds keeps the day's part and adds the clock itself.
int64_t PsecsFromDate(const char* date)
{
    DateParts d;
    if (!parse_date(date, &d))
        return 0;
    const int64_t years = d.year - 1980;
    int64_t secs = (((int64_t)Pjdate[d.month - 1] + d.day - 1) * 1440 + d.hour * 60 + d.minute) * 60 +
                   d.second;
    // Counts 365 days a year plus the leap days, this year's included: for 1984, 4 / 4 + 1 = 2,
    // for 1980 and 1984.
    secs += years * 31536000 + (years / 4 + 1) * 86400;
    // In January and February of a leap year that year's leap day is still to come, so it is taken
    // off again. 1984:03:01 keeps it and falls on day 4 * 365 + 2 + 59 = 1521.
    if (d.month < 3 && d.year % 4 == 0)
        secs -= 86400;
    return secs;
}

char* PDBformatDate(char* buffer, int size, const DBField& value)
{
    static const char* const templates[] = {
        "Month D YYYY h:mm:ss@", "Month D YYYY h:mm@", "M/DD/YYYY h:mm@", "M/DD/YY HH:mm",
        "M/DD/YYYY", "M/DD/YY", "M/YY"};
    if (!buffer || size <= 1)
        return nullptr;
    *buffer = '\0';
    DateParts d;
    if (value.GetDT() != DBDTstring || value.GetNV() == 0 || !parse_date(value.GetString(0), &d))
        return nullptr;
    // Templates run from the most detailed to the barest and the first that fits wins. With 14
    // bytes, 2004:03:07 14:05:09 fails the first three and comes out as "3/07/04 14:05", 13
    // characters and the terminator.
    for (const char* t : templates)
        if (expand_date(t, d, buffer, size))
            return buffer;
    // No template fitted: the date was readable, so the result is the empty buffer and not null.
    return buffer;
}

char* PDBformatFolder(char* buffer, int size, const DBField& value)
{
    if (!buffer || size <= 3)
        return nullptr;
    if (value.GetDT() != DBDTstring || value.GetNV() == 0)
        return fail_empty(buffer);
    const char* text = value.GetString(0);
    const size_t len = std::strlen(text);
    // Strictly less, as the terminator needs a byte too.
    if (len < (size_t)size) {
        std::memcpy(buffer, text, len + 1);
        return buffer;
    }
    // Keep the end of a path visible.
    std::memcpy(buffer, "...", 3);
    // Three dots, size - 4 characters from the end and the terminator fill the buffer exactly:
    // with 10 bytes, "/home/pics/a" becomes "...pics/a". The text is at least size long here, so
    // the start offset can't be negative.
    std::memcpy(buffer + 3, text + len - (size - 4), (size_t)size - 4);
    buffer[size - 1] = '\0';
    return buffer;
}

char* PDBformatExposure(char* buffer, int size, const DBField& value)
{
    if (!buffer || size <= 6)
        return nullptr;
    float t;
    // Written as !(t > 0) so that a NaN is refused along with zero and negative times.
    if (!first_float(value, &t) || !(t > 0) || !std::isfinite(t))
        return fail_empty(buffer);
    // Longer times print as a decimal in at most 5 bytes; half a second and less print as a
    // fraction, 0.5 giving the denominator 2.
    if (t > 0.5f) {
        if (!format_float(buffer, 5, t))
            return fail_empty(buffer);
    } else {
        float r = 1.0f / t;
        const float nearest = std::floor(r + 0.5f);
        // Snaps the denominator to a whole number within one percent: 0.0168 s gives 59.52, which
        // becomes 60, while 0.3 s gives 3.33 and stays.
        if (std::fabs(r - nearest) < 0.01f * r)
            r = nearest;
        std::memcpy(buffer, "1/", 3);
        if (!format_float(buffer + 2, size - 2, r))
            return fail_empty(buffer);
    }
    const size_t len = std::strlen(buffer);
    // The unit is added only if all four characters and the terminator fit; otherwise the number
    // stands alone.
    if ((int)len + 5 <= size)
        std::memcpy(buffer + len, " sec", 5);
    return buffer;
}

char* PDBformatAperture(char* buffer, int size, const DBField& value)
{
    if (!buffer || size <= 4)
        return nullptr;
    // Limits the number to six bytes after "f/", however large the caller's buffer is.
    if (size > 8)
        size = 8;
    float f;
    if (!first_float(value, &f))
        return fail_empty(buffer);
    std::memcpy(buffer, "f/", 3);
    if (!format_float(buffer + 2, size - 2, f))
        return fail_empty(buffer);
    return buffer;
}

// As a float this rounds to 4294967296, two to the 32nd; focus distances from there up display as
// "inf".
const float PDBFocusInfinity = 4294967295.0f;

char* PDBformatFocus(char* buffer, int size, const DBField& value)
{
    if (!buffer || size <= 1)
        return nullptr;
    float f;
    if (!first_float(value, &f))
        return fail_empty(buffer);
    if (f < PDBFocusInfinity)
        return DBformatFloat(buffer, size, value);
    // "inf" needs four bytes; a smaller buffer gets the empty result instead of a cut word.
    if (size <= 3)
        return fail_empty(buffer);
    strlcpy(buffer, "inf", (size_t)size);
    return buffer;
}

char* PDBformatFlash(char* buffer, int size, const DBField& value)
{
    if (!buffer || size <= 3)
        return nullptr;
    int x;
    if (!first_int(value, &x))
        return fail_empty(buffer);
    const char* text;
    // Only the low three bits decide, so higher bits don't change the text: 25 is 16 + 8 + 1 and
    // shows as "on", like 1.
    switch (x & 7) {
    case 0: text = "off"; break;
    case 1: case 7: text = "on"; break;
    case 5: text = "unreturned"; break;
    default: text = "UNKNOWN"; break;
    }
    strlcpy(buffer, text, (size_t)size);
    return buffer;
}

char* PDBformatWhiteBal(char* buffer, int size, const DBField& value)
{
    static const struct { int code; const char* text; } names[] = {
        {0, "auto"}, {1, "daylight"}, {2, "fluorescent"}, {3, "incandescent"},
        {4, "flash"}, {9, "daylight"}, {10, "overcast"}, {11, "shadow"},
        {14, "fluorescent"}, {17, "Illum A"}, {18, "Illum B"}, {19, "Illum C"},
        {20, "5500K daylight"}, {21, "6500K daylight"}, {22, "7500K daylight"},
        {23, "5000K daylight"}, {24, "incandescent"}, {255, "other"},
        {PDBwhiteBalManual, "manual"}};
    if (!buffer || size <= 1)
        return nullptr;
    int x;
    if (!first_int(value, &x))
        return fail_empty(buffer);
    const char* text = "UNKNOWN";
    // Several codes may share a text. The loop runs to the end, so if a code were listed twice the
    // later row would win.
    for (const auto& n : names)
        if (n.code == x)
            text = n.text;
    strlcpy(buffer, text, (size_t)size);
    return buffer;
}

char* PDBformatSource(char* buffer, int size, const DBField& value)
{
    static const char* const long_text[] = {"digital camera", "film", "flatbed scanner",
                                            "laser range finder", "image editor",
                                            "rendering software"};
    static const char* const short_text[] = {"digicam", "film", "scanner",
                                             "laser", "editor", "renderer"};
    if (!buffer || size <= 1)
        return nullptr;
    int x;
    if (!first_int(value, &x))
        return fail_empty(buffer);
    const char* text = "UNKNOWN";
    // One code indexes both tables, so they must keep the same order and length, and this bound
    // must follow when an entry is added.
    if (x >= 0 && x <= 5)
        text = size >= 18 ? long_text[x] : short_text[x];
    strlcpy(buffer, text, (size_t)size);
    return buffer;
}

// Fills q's low record from r. Returns false if q or r's table is missing, the set-up fails or an
// identity field can't be set; q may be partly filled by then.
bool PCsetQuery(DBQuery* q, const DBRecord& r, bool identityOnly)
{
    static const char* const identity[] = {"File", "HashVal", "NBytes"};
    static const char* const regions[] = {"Keyword", "Comment", "Crop", "SpotExp", "RedEye"};
    const DBFieldInfo* rtable = r.GetFieldInfo();
    if (!q || !rtable)
        return false;
    DBRecord& low = q->Low();
    if (!low.Init(rtable, false))
        return false;
    // High is linked to Low before any value is set; from here on only Low is written.
    q->High().Link(&low);
    const DBFieldInfo* qtable = low.GetFieldInfo();
    // These three are required. Indices come from the query record's own table, looked up by name,
    // and not from r's.
    for (const char* name : identity) {
        int i = qtable->GetID(name);
        if (i < 0 || !low.SetField(i, r))
            return false;
    }
    if (identityOnly)
        return true;
    // Adds the fields flagged as user fields that are not arrays. A field the query table lacks is
    // skipped, and a failed SetField doesn't fail the call.
    for (int j = 0; j < rtable->GetNFields(); j++) {
        const DBFDetails* d = rtable->GetDetails(j);
        if (!d || (d->flags & (DBF_USER | DBF_ARRAY)) != DBF_USER)
            continue;
        int i = qtable->GetID(rtable->GetName(j));
        if (i >= 0)
            low.SetField(i, r[j]);
    }
    // These are copied by name whatever their flags, so they get in even where the loop above
    // passed them over.
    for (const char* name : regions) {
        int j = rtable->GetID(name);
        int i = qtable->GetID(name);
        if (j >= 0 && i >= 0)
            low.SetField(i, r[j]);
    }
    return true;
}

// True if both records display the same way up, judged by their flip and rotation fields; a record
// compared with itself or a linked one needs no look at the fields.
bool PmatchOrient(const DBRecord& a, const DBRecord& b)
{
    if (&a == &b || a.IsLinked(&b))
        return true;
    int flipa = PDBgetField(a, PDBFflip).GetInt(0);
    int flipb = PDBgetField(b, PDBFflip).GetInt(0);
    int rota = PDBgetField(a, PDBForient).GetInt(0);
    int rotb = PDBgetField(b, PDBForient).GetInt(0);
    // Flipping both ways equals a half turn, so 3 is rewritten as no flip plus 180 degrees: flip 3
    // with 90 then matches flip 0 with 270.
    if (flipa == 3) {
        flipa = 0;
        rota = normalised_degrees(rota) + 180; // a stored angle may be any int
    }
    if (flipb == 3) {
        flipb = 0;
        rotb = normalised_degrees(rotb) + 180; // a stored angle may be any int
    }
    if (flipa != flipb)
        return false;
    // Normalised again because the half turn can pass 360: -90 becomes 270, then 450, and compares
    // as 90.
    return normalised_degrees(rota) == normalised_degrees(rotb);
}
