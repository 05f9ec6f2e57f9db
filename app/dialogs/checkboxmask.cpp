/*
 * Turns bits of an option word into the state of check boxes and gathers the states back into a
 * word.
 */
#include "checkboxmask.h"

#include <wx/checkbox.h>

void setCheckboxMask(wxCheckBox* box, int n, int onMask, int offMask, int values)
{
    // Unsigned arithmetic keeps a negative n and the top bit well defined: n = -1 gives bit 31.
    const unsigned m = 1u << (static_cast<unsigned>(n) % 32u);
    const unsigned on = static_cast<unsigned>(onMask), off = static_cast<unsigned>(offMask);
    if ((on & m) && (off & m)) {
        box->Disable();
        return;
    }
    box->Enable();
    if (on & m)
        box->SetValue(true);
    else if (off & m)
        box->SetValue(false);
    else
        box->SetValue((static_cast<unsigned>(values) & m) != 0);
}

int getCheckboxWord(wxCheckBox* const* boxes, const int* bits, int n, bool disabledCount)
{
    int word = 0;
    // A null entry in boxes is skipped.
    for (int i = 0; i < n; ++i)
        if (boxes[i] && boxes[i]->GetValue() && (disabledCount || boxes[i]->IsEnabled()))
            word |= bits[i];
    return word;
}
