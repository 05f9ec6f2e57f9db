// A value of a selector list double-clicked as a person does: picked, then
// the list reports the double click.
#ifndef BV_TESTS_SUPPORT_LISTPICK_H
#define BV_TESTS_SUPPORT_LISTPICK_H

#include <gtest/gtest.h>

#include <wx/listbox.h>

#include "support/wxtestapp.h"

namespace bvtest {

inline void DoubleClickValue(wxListBox* box, const wxString& value)
{
    const int at = box->FindString(value, true);
    ASSERT_GE(at, 0) << value;
    box->SetSelection(at);
    wxCommandEvent click(wxEVT_LISTBOX_DCLICK, box->GetId());
    click.SetEventObject(box);
    click.SetInt(at);
    box->GetEventHandler()->ProcessEvent(click);
    Yield(3);
}

} // namespace bvtest

#endif
