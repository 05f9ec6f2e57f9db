// The value texts of caption items, from a record's standard and
// user-defined fields. Numbers are written with "." whatever the locale;
// field values are copied, never used as formats.
#ifndef BV_CAPTIONVALUES_H
#define BV_CAPTIONVALUES_H

#include <string>
#include <vector>

#include "quorvex.h"

// The field holds at least one value.
bool HoldsValue(const DBRecord& record, PDBFieldID id);
// The first value as text; empty when there is none.
std::string FirstValueText(const DBRecord& record, PDBFieldID id);
// x in fixed notation with the given decimals.
std::string FixedNumber(double x, int decimals);

// Values at most limit of them, the first as it is and each further one
// after ", ".
std::string JoinedValues(const DBField& field, int limit);
// The date value formatted as the catalog shows dates; empty when it
// cannot be.
std::string DateText(const DBField& value);
// "%d x %d pixels", "%d bytes", "%s %s" of Make and Model.
std::string SizeText(const DBRecord& record);
std::string LengthText(const DBRecord& record);
std::string SourceText(const DBRecord& record);
// Exposure time " @ " aperture, then ASA, flash and white balance when
// given.
std::string ExposureText(const DBRecord& record);
// Latitude and longitude with their hemispheres, then the altitude when
// given.
std::string PositionText(const DBRecord& record);
std::string BearingText(const DBRecord& record);

// A user-defined, editable field of the record's own table holding a value.
struct OtherField {
    std::string name;
    std::string value;
};
std::vector<OtherField> OtherFields(const DBRecord& record);

#endif
