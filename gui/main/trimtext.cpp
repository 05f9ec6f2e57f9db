/*
 * Narrows a pair of iterators from both ends of a text and copies what is left between them.
 */
#include "trimtext.h"

namespace {

bool IsBlank(wxUniChar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

wxString Trim(const wxString& text)
{
    wxString::const_iterator first = text.begin();
    wxString::const_iterator last = text.end();
    while (first != last && IsBlank(*first))
        ++first;
    // Stopping at first keeps the range valid; a text of blanks only comes out empty.
    while (last != first && IsBlank(*(last - 1)))
        --last;
    return wxString(first, last);
}
