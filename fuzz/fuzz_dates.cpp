// fuzz-link: bv_app
// Date texts come from record text and catalogs, offsets from typed fields:
// the first 24 bytes are a six-number offset, the rest a date text and,
// split at newlines, the dialog's six fields. A date read is legal and
// writes back as itself in 19 characters; a shift gives a legal date or a
// refusal that leaves the date alone.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bv_set.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void CheckWritten(const int date[6])
{
    char text[DATE_TEXT_SIZE];
    Check(sprintDate(text, sizeof text, date));
    Check(std::strlen(text) == 19);
    int again[6];
    Check(sscanDate(again, text));
    Check(std::memcmp(again, date, sizeof again) == 0);
}

void CheckShift(const int date[6], const int offset[6])
{
    int shifted[6];
    std::memcpy(shifted, date, sizeof shifted);
    if (adjDate(shifted, offset))
        CheckWritten(shifted);
    else
        Check(std::memcmp(shifted, date, sizeof shifted) == 0);
}

void CheckFields(const std::string& text)
{
    DateFieldTexts fields;
    size_t start = 0;
    for (int i = 0; i < 6 && start <= text.size(); ++i) {
        const size_t end = text.find('\n', start);
        fields[i] = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() + 1 : end + 1;
    }
    int absolute[6], offset[6];
    const int badAbsolute = badDateFields(fields, true, absolute);
    const int badOffset = badDateFields(fields, false, offset);
    Check((badOffset & ~badAbsolute) == 0 && (badAbsolute & ~0x3f) == 0);
    if (badAbsolute == 0)
        CheckWritten(absolute);
    for (int i = 0; i < 6; ++i)
        Check(dateFieldOrZero(fields[i]) == offset[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int offset[6] = {};
    if (size >= sizeof offset) {
        std::memcpy(offset, data, sizeof offset);
        data += sizeof offset;
        size -= sizeof offset;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    int date[6];
    if (sscanDate(date, text.c_str())) {
        CheckWritten(date);
        CheckShift(date, offset);
    } else {
        const int start[6] = {2010, 6, 15, 12, 0, 0};
        CheckShift(start, offset);
    }
    CheckFields(text);
    return 0;
}
