/*
 * Turns record fields into the texts that captions show. Dates, exposure, aperture, flash and
 * white balance go through the catalog's own formatters by way of Formatted, while other numbers
 * are written with std::to_chars, which ignores the locale. Most of the functions that take a
 * whole record expect the caller to have checked with HoldsValue that the main fields are set;
 * they test only the optional additions themselves.
 */
#include "captionvalues.h"

#include <charconv>
#include <cmath>

namespace {

// Room the catalog's formatters get for each text.
enum { DATE_ROOM = 8192, EXPOSURE_ROOM = 12, APERTURE_ROOM = 8, FLASH_ROOM = 10, WB_ROOM = 16 };

std::string Formatted(char* (*format)(char*, int, const DBField&), const DBField& value,
                      int room)
{
    // The buffer dies with this call, so the result is copied into a string. A null from the
    // formatter becomes an empty text, which callers treat as nothing to show.
    std::vector<char> buffer(room, '\0');
    const char* text = format(buffer.data(), room, value);
    return text ? std::string(text) : std::string();
}

std::string IntText(int x)
{
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
    return std::string(buffer, end);
}

} // namespace

bool HoldsValue(const DBRecord& record, PDBFieldID id)
{
    return PDBgetField(record, id).GetNV() > 0;
}

std::string FirstValueText(const DBRecord& record, PDBFieldID id)
{
    return HoldsValue(record, id) ? PDBgetField(record, id).GetString(0) : "";
}

std::string FixedNumber(double x, int decimals)
{
    // Infinities and NaN are spelled out here, so the conversion below sees finite values only.
    if (!std::isfinite(x))
        return std::isnan(x) ? "nan" : (x < 0 ? "-inf" : "inf");
    // The largest double has 309 digits before the point, so with 6 decimals there is ample room.
    // If the number does not fit, to_chars reports an error and the result is empty rather than
    // cut short.
    char buffer[400];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed,
                                   decimals);
    return res.ec == std::errc() ? std::string(buffer, res.ptr) : std::string();
}

std::string JoinedValues(const DBField& field, int limit)
{
    std::string text;
    // A field with fewer values than the limit is joined whole, and one with none gives an empty
    // text.
    const int n = std::min(field.GetNV(), limit);
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            text += ", ";
        text += field.GetString(i);
    }
    return text;
}

std::string DateText(const DBField& value)
{
    return Formatted(PDBformatDate, value, DATE_ROOM);
}

// Reads the first value of both fields without a test, so call it only when both are present.
std::string SizeText(const DBRecord& record)
{
    return IntText(PDBgetField(record, PDBFxsize).GetInt(0)) + " x " +
           IntText(PDBgetField(record, PDBFysize).GetInt(0)) + " pixels";
}

std::string LengthText(const DBRecord& record)
{
    return IntText(PDBgetField(record, PDBFnbytes).GetInt(0)) + " bytes";
}

std::string SourceText(const DBRecord& record)
{
    return FirstValueText(record, PDBFmake) + " " + FirstValueText(record, PDBFmodel);
}

std::string ExposureText(const DBRecord& record)
{
    std::string text = Formatted(PDBformatExposure, PDBgetField(record, PDBFexptime),
                                 EXPOSURE_ROOM);
    text += " @ " + Formatted(PDBformatAperture, PDBgetField(record, PDBFaperture),
                              APERTURE_ROOM);
    // ASA is written with six decimals, so 200 appears as "ASA 200.000000".
    if (HoldsValue(record, PDBFasa))
        text += ", ASA " + FixedNumber(PDBgetField(record, PDBFasa).GetFloat(0), 6);
    // Flash and white balance are judged by the formatted text, not by HoldsValue: an empty result
    // leaves out the label too.
    const std::string flash = Formatted(PDBformatFlash, PDBgetField(record, PDBFflash),
                                        FLASH_ROOM);
    if (!flash.empty())
        text += ", Flash " + flash;
    const std::string wb = Formatted(PDBformatWhiteBal, PDBgetField(record, PDBFwhitebal),
                                     WB_ROOM);
    if (!wb.empty())
        text += ", White balance " + wb;
    return text;
}

// A latitude of -33.5 gives "33.500000 deg. S latitude ". Subtracting from 0.0 matters at zero:
// negating 0.0 would give -0.0 and print a minus sign, while 0.0 - 0.0 stays positive.
std::string PositionText(const DBRecord& record)
{
    const double lat = PDBgetField(record, PDBFlatitude).GetFloat(0);
    const double lon = PDBgetField(record, PDBFlongitude).GetFloat(0);
    // Exactly 0 counts as south and west, written without a minus sign.
    std::string text =
        lat > 0 ? FixedNumber(lat, 6) + " deg. N" : FixedNumber(0.0 - lat, 6) + " deg. S";
    text += " latitude ";
    text += lon > 0 ? FixedNumber(lon, 6) + " deg. E" : FixedNumber(0.0 - lon, 6) + " deg. W";
    text += " longitude ";
    if (HoldsValue(record, PDBFaltitude))
        text += FixedNumber(PDBgetField(record, PDBFaltitude).GetFloat(0), 6) +
                "  meters altitude";
    return text;
}

std::string BearingText(const DBRecord& record)
{
    return FixedNumber(PDBgetField(record, PDBFbearing).GetFloat(0), 6) +
           " degrees East of North";
}

std::vector<OtherField> OtherFields(const DBRecord& record)
{
    std::vector<OtherField> fields;
    const DBFieldInfo* table = record.GetFieldInfo();
    if (!table)
        return fields;
    // The same index addresses the definition in the table and the value in the record. The mask
    // compares both flags at once: a field passes only with DBF_USERDEF set and DBF_NOEDIT clear.
    for (int i = 0; i < table->GetNFields(); ++i) {
        const DBFDetails* details = table->GetDetails(i);
        const DBField* value = record.GetField(i);
        if (!details || !value || (details->flags & (DBF_USERDEF | DBF_NOEDIT)) != DBF_USERDEF)
            continue;
        const char* name = table->GetName(i);
        fields.push_back({name ? name : "", JoinedValues(*value, value->GetNV())});
    }
    return fields;
}
