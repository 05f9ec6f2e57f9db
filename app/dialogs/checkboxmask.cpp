#include "checkboxmask.h"

#include <wx/checkbox.h>

void setCheckboxMask(wxCheckBox* box, int n, int onMask, int offMask, int values)
{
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
