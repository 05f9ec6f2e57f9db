// Saving the title or caption typed in the viewer, each as one named
// change of the controller when the browser shows the record, else on a
// private copy of the image's record.
#include <string>
#include <vector>

#include <wx/textctrl.h>

#include "edittarget.h"
#include "guiops.h"
#include "imager.h"
#include "psetfield.h"
#include "regions.h"
#include "trimtext.h"

void Imager::SaveTitle()
{
    PImageRing* ir = ring.Current();
    if (!ir)
        return;
    const wxString text = Trim(titleText->GetValue());
    if (text == title)
        return;
    StopShow();
    EditTarget target(*ir, BrowserRecI(), "Title");
    const int f = target.Field(PDBFtitle);
    if (f < 0 || (!text.empty() && !target.Record().SetField(f, text.utf8_str().data()))) {
        target.Abandon();
        return;
    }
    if (text.empty())
        target.Record().ClearField(f);
    else
        repeatSetting(PDBFtitle, text.utf8_str().data());
    title = text;
    if (CompleteEdit(target, ir) && gMain)
        gMain->EchoAction(text.empty() ? "Untitled" : "Titled", 1);
    changedFlag = true;
    ir->UpdateRec(target.Record());
    // A change the catalog refused left the record as it was: the line
    // shows what is kept, not what was typed.
    update_title(target.Record());
    ShowTitleOrCaption();
    if (gInfo)
        gInfo->UpdateFields(-1);
    bool reverse = false;
    if (gMain && gMain->GetSort(&reverse) == PDBFtitle)
        gMain->SortDisplay();
}

void Imager::SaveCaption()
{
    PImageRing* ir = ring.Current();
    if (!ir || captionIndex < 0)
        return;
    const wxString text = Trim(titleText->GetValue());
    if (text == caption)
        return;
    StopShow();
    const bool shared = BrowserRecI() >= 0;
    EditTarget target(*ir, BrowserRecI(), "Caption");
    const int f = target.Field(PDBFcaption);
    if (f < 0) {
        target.Abandon();
        return;
    }
    // Copies: the field's own texts go when it is set.
    const std::vector<std::string> texts =
        PadCaptions(PDBgetField(target.Record(), PDBFcaption), captionIndex,
                    text.utf8_str().data());
    std::vector<const char*> ptrs;
    for (const std::string& t : texts)
        ptrs.push_back(t.c_str());
    if (!target.Record().SetField(f, ptrs.data(), (int)ptrs.size())) {
        target.Abandon();
        return;
    }
    caption = text;
    CompleteEdit(target, ir);
    if (!shared)
        ir->UpdateRec(target.Record());
    update_caption(target.Record(), captionIndex);
    ShowTitleOrCaption();
    changedFlag = true;
}
