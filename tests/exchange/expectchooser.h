// Answers the toolkit's file chooser as a person would: the path typed,
// the filter entry picked (-1 leaves it), the button; keeps what the
// chooser showed and the window it opened over.
#ifndef BV_TESTS_EXCHANGE_EXPECTCHOOSER_H
#define BV_TESTS_EXCHANGE_EXPECTCHOOSER_H

#include <wx/filedlg.h>
#include <wx/testing.h>
#include <wx/utils.h>

struct ChooserSeen {
    wxString title, wildcard, name, folder;
    long style = 0;
    int filterIndex = -1;
    int shown = 0;
    wxWindow* parent = nullptr;
};

class PickInChooser : public wxExpectModal<wxFileDialog> {
public:
    PickInChooser(ChooserSeen* seen, const wxString& path, int filter = -1, int id = wxID_OK)
        : wxExpectModal<wxFileDialog>(path, id), seen(seen), filter(filter)
    {
    }

protected:
    int OnInvoked(wxFileDialog* dlg) const override
    {
        *seen = {dlg->GetMessage(), dlg->GetWildcard(), dlg->GetFilename(),
                 dlg->GetDirectory(), dlg->GetWindowStyle(), dlg->GetFilterIndex(),
                 seen->shown + 1, dlg->GetParent()};
        const int answer = wxExpectModal<wxFileDialog>::OnInvoked(dlg);
        // The toolkit's chooser takes a path it is given only once it has
        // read the folder.
        for (int i = 0; i < 100 && !m_path.empty() && dlg->GetPath() != m_path; ++i) {
            wxYield();
            wxMilliSleep(10);
        }
        // Picked after typing: the toolkit chooses the filter of a name
        // it is given.
        if (filter >= 0)
            dlg->SetFilterIndex(filter);
        return answer;
    }

private:
    ChooserSeen* seen;
    int filter;
};

#endif
