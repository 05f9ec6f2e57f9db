// The texts of a record as the Info dialog shows and edits them, without a
// window. Values are read whole: a cut value would be saved back shorter.
#ifndef BV_INFOTEXT_H
#define BV_INFOTEXT_H

#include <string>
#include <vector>

#include <wx/string.h>

class DBRecord;

// Field field of r formatted for display: value k alone of an array field
// with several values (k >= 0), every value joined with nothing between
// (k = -1); a field that is no array whole. "" when unset or without
// details.
std::string FieldText(const DBRecord& r, int field, int k);
// A value of the Origin page: FieldText(r, field, 0), except that the
// version "v.0", which the reader stores for a file that names no
// software, is shown as nothing: the file said nothing.
std::string OriginText(const DBRecord& r, int field);
// The stored bytes of the first value; "" when unset.
std::string FirstValue(const DBRecord& r, int field);
// Every text value, in order.
std::vector<std::string> Values(const DBRecord& r, int field);
// Bytes as an edit control's text (bad bytes as \xNN) and back.
wxString EditText(const std::string& bytes);
std::string StoredBytes(const wxString& text);

#endif
