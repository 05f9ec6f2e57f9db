/*
 * Shortens the record bytes first and only then makes display text of them, so the limit counts
 * stored bytes, not the longer escaped form.
 */
#include "celltext.h"

#include <cstring>
#include <string>

#include "brevantoria_frame.h"
#include "bv_select.h"

size_t CutAtCharacter(const char* text, size_t max)
{
    const size_t length = std::strlen(text);
    if (length <= max)
        return length;
    // With max 2, the bytes 61 C3 A9 step back from A9 to C3 and give 1.
    size_t at = max;
    // At most three continuation bytes belong to one character.
    for (int back = 0; back < 3 && at > 0 && (text[at] & 0xC0) == 0x80; ++back)
        --at;
    if ((text[at] & 0xC0) == 0x80)
        at = max;
    return at;
}

wxString CellText(const char* bytes, size_t maxBytes)
{
    if (!bytes)
        return wxString();
    const std::string cut(bytes, CutAtCharacter(bytes, maxBytes));
    return LabelText(SelDisplayText(cut.c_str()));
}
