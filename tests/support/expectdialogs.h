// Answers for wxTEST_DIALOG beyond the toolkit's own: the folder chooser
// (wxExpectModal<wxDirDialog>, a path and a button, as the toolkit's file
// chooser expectation), and any dialog of ours set by a function before
// it answers (ExpectSetDialog) or answered by a function
// (ExpectAnsweredDialog).
#ifndef BV_TESTS_SUPPORT_EXPECTDIALOGS_H
#define BV_TESTS_SUPPORT_EXPECTDIALOGS_H

#include <functional>

#include <wx/dirdlg.h>
#include <wx/testing.h>

template <>
class wxExpectModal<wxDirDialog> : public wxExpectModalBase<wxDirDialog> {
public:
    explicit wxExpectModal(const wxString& path, int id = wxID_OK) : m_path(path), m_id(id) {}

protected:
    int OnInvoked(wxDirDialog* dlg) const override
    {
        // GTK's chooser only shows a folder it is given and reports the
        // one accepted by a click; the base keeps the answer directly.
        dlg->SetPath(m_path);
        dlg->wxDirDialogBase::SetPath(m_path);
        return m_id;
    }

    wxString m_path;
    int m_id;
};

namespace bvtest {

// Calls set on the dialog (may be empty), then answers id.
template <class T>
class ExpectSetDialog : public wxExpectModalBase<T, ExpectSetDialog<T>> {
public:
    ExpectSetDialog(std::function<void(T*)> set, int id) : set(set), id(id) {}

protected:
    int OnInvoked(T* dlg) const override
    {
        if (set)
            set(dlg);
        return id;
    }

private:
    std::function<void(T*)> set;
    int id;
};

// Answers what answer gives for the dialog (a box of any kind when T is
// wxDialog).
template <class T>
class ExpectAnsweredDialog : public wxExpectModalBase<T, ExpectAnsweredDialog<T>> {
public:
    explicit ExpectAnsweredDialog(std::function<int(T*)> answer) : answer(answer) {}

protected:
    int OnInvoked(T* dlg) const override { return answer(dlg); }

private:
    std::function<int(T*)> answer;
};

} // namespace bvtest

#endif
