// The program's own modal question box: a title, one message, an optional
// art-provider icon and any subset of the OK, Yes, No and Cancel buttons,
// each optionally relabelled. ShowModal answers the stock id of the
// pressed button (the QB_ANSWER_ values of guiops.h); Escape and the close
// box act as Cancel when it is shown and enabled, else as OK when that is
// shown; with neither, Escape does nothing and the close box answers
// Cancel. The box stores its answer nowhere: the caller does.
#ifndef BV_QUESTIONDIALOG_H
#define BV_QUESTIONDIALOG_H

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/string.h>

enum {
    ID_QUESTIONDIALOG = 16500,
    ID_QUESTION_TEXT = 16501
};

class QuestionDialog : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(QuestionDialog);
    wxDECLARE_EVENT_TABLE();

public:
    // For creation by class name only; the program uses the full one.
    QuestionDialog();
    // shownButtons and customButtons are QB_ masks; a label counts only
    // when its bit is in customButtons. An empty iconName shows no icon.
    QuestionDialog(wxWindow* parent, const wxString& title, const wxString& message,
                   const wxString& iconName, int shownButtons, int customButtons,
                   const wxString& okLabel, const wxString& yesLabel, const wxString& noLabel,
                   const wxString& cancelLabel);

    void setFocusOK();
    void setFocusYes();
    void setFocusNo();
    void setFocusCancel();
    // The focus on the message, so that no button holds it.
    void setNoFocus();

    wxStaticBitmap* iconControl() const { return icon; }
    wxStaticText* messageControl() const { return text; }
    // The message as given; the control's label has it wrapped.
    const wxString& message() const { return shownMessage; }
    // The button of a QB_ bit, or null.
    wxButton* button(int bit) const;

private:
    void CreateControls();
    int WrapWidth() const;
    void SetButtons(int shownButtons, int customButtons, const wxString labels[4]);
    void ShowIcon(const wxString& iconName);
    void OnOkClick(wxCommandEvent&);
    void OnYesClick(wxCommandEvent&);
    void OnNoClick(wxCommandEvent&);
    void OnCancelClick(wxCommandEvent&);

    wxStaticBitmap* icon = nullptr;
    wxStaticText* text = nullptr;
    wxString shownMessage;
    wxButton* okButton = nullptr;
    wxButton* yesButton = nullptr;
    wxButton* noButton = nullptr;
    wxButton* cancelButton = nullptr;
};

// Builds the box on parent, shows it modally and returns its answer;
// labels are the caller's labels for OK, Yes, No and Cancel.
int ShowQuestion(wxWindow* parent, const wxString& title, const wxString& message,
                 const wxString& iconName, int shownButtons, int customButtons,
                 const wxString labels[4]);

#endif
