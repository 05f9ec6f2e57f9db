/*
 * Turns record fields into text by two separate routes. For display, FieldText and OriginText run
 * a value through its formatter into a buffer that grows as needed. For editing, FirstValue and
 * Values return the stored bytes unformatted, and EditText and StoredBytes convert between those
 * bytes and control text. Unset fields give empty results on both routes.
 */
#include "infotext.h"

#include <cstring>

#include "bv_select.h"
#include "dbase.h"
#include "quorvex.h"

namespace {

// The field's display formatter, else the default one of its type. The
// table's list formatter (values quoted for record text) is not one: each
// value here is shown alone.
DBFormatter Formatter(const DBFDetails* d, const DBField& value)
{
    if (d->formatter && d->formatter != DBformatArray)
        return d->formatter;
    switch (value.GetDT()) {
    case DBDTint: return DBformatInteger;
    case DBDTfloat: return DBformatFloat;
    case DBDTstring: return DBformatString;
    default: return DBformatUnknown;
    }
}

// Formats one value; the buffer grows until the text fits.
std::string Format(const DBFDetails* d, const DBField& value)
{
    std::vector<char> buffer(8192);
    for (;;) {
        buffer[0] = '\0';
        const char* text = Formatter(d, value)(buffer.data(), static_cast<int>(buffer.size()),
                                               value);
        if (!text)
            return std::string();
        const size_t length = strnlen(buffer.data(), buffer.size());
        // A text that fills the buffer may have been cut, so it is formatted again in one four
        // times larger: 8190 characters fit in 8192 bytes, 8191 cause a retry with 32768. Growth
        // ends once the buffer has reached 16 MB, and the text is then returned as it stands.
        if (length + 1 < buffer.size() || buffer.size() >= (1u << 24))
            return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 4);
    }
}

} // namespace

std::string FieldText(const DBRecord& r, int field, int k)
{
    const DBField* value = r.GetField(field);
    const DBFDetails* d = r.GetFieldDetails(field);
    if (!value || !d)
        return std::string();
    // An array holding a single value also takes this path, so k is ignored for it.
    if (!(d->flags & DBF_ARRAY) || value->GetNV() <= 1)
        return Format(d, *value);
    if (k >= 0) {
        DBField one;
        // An index that Get cannot supply gives an empty text.
        return value->Get(&one, k) ? Format(d, one) : std::string();
    }
    std::string joined;
    for (int i = 0; i < value->GetNV(); ++i) {
        DBField one;
        if (value->Get(&one, i))
            joined += Format(d, one);
    }
    return joined;
}

std::string OriginText(const DBRecord& r, int field)
{
    const std::string text = FieldText(r, field, 0);
    return field == PDBFversion && text == "v.0" ? std::string() : text;
}

std::string FirstValue(const DBRecord& r, int field)
{
    const DBField* value = r.GetField(field);
    // A field of another type gives "", as an unset one does.
    const char* text = value && value->GetDT() == DBDTstring ? value->GetString(0) : nullptr;
    return text ? text : std::string();
}

std::vector<std::string> Values(const DBRecord& r, int field)
{
    std::vector<std::string> values;
    const DBField* value = r.GetField(field);
    if (!value || value->GetDT() != DBDTstring)
        return values;
    for (int i = 0; i < value->GetNV(); ++i) {
        const char* text = value->GetString(i);
        // A null entry is kept as "" rather than skipped, since captions are matched to albums by
        // their position in this list.
        values.push_back(text ? text : "");
    }
    return values;
}

wxString EditText(const std::string& bytes)
{
    return SelDisplayText(bytes.c_str());
}

std::string StoredBytes(const wxString& text)
{
    return SelStoredBytes(text);
}
