/*
 * Builds a horizontal row of three labels, with two equal stretch spacers that share the spare
 * width.
 */
#include "qualitymarks.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

wxSizer* qualityMarks(wxWindow* parent, int border)
{
    wxBoxSizer* marks = new wxBoxSizer(wxHORIZONTAL);
    marks->Add(new wxStaticText(parent, wxID_STATIC, _("Fair")), 0, wxALL, border);
    marks->AddStretchSpacer();
    marks->Add(new wxStaticText(parent, wxID_STATIC, _("Good")), 0, wxALL, border);
    marks->AddStretchSpacer();
    marks->Add(new wxStaticText(parent, wxID_STATIC, _("Best")), 0, wxALL, border);
    // The labels are children of parent; the caller places the sizer in a layout.
    return marks;
}
