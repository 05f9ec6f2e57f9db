// Saving the title or caption typed in the viewer, each as one named
// change of the controller when the browser shows the record, else on a
// private copy of the image's record.
#include <string>
#include <vector>

#include <wx/textctrl.h>

#include "guiops.h"
#include "imager.h"
#include "pmainw.h"
#include "quorvex.h"
#include "trimtext.h"

namespace {

// The record an edit changes: the browser's, inside a named change, or a
// private copy.
class EditTarget {
public:
    EditTarget(const PImageRing& ir, int browserIndex, const char* change)
        : copy(ir.GetRec()), shared(browserIndex >= 0 && gMain)
    {
        if (shared) {
            gMain->NewChange(change);
            rec = &gMain->ChangeRecord(browserIndex);
        }
    }
    DBRecord& Record() { return *rec; }
    int Field(PDBFieldID id) const
    {
        return DBFieldID::XlateID(rec->GetFieldInfo(), &PDBFInfo, id);
    }
    void Abandon()
    {
        if (shared)
            gMain->NoChange();
    }
    // Completes the change; true when the controller recorded it.
    bool Complete()
    {
        if (!shared) {
            if (gMain)
                gMain->SetUndoable(false);
            return false;
        }
        return gMain->CompleteChange() > 0;
    }

private:
    DBRecord copy;
    bool shared;
    DBRecord* rec = &copy;
};

} // namespace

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
    title = text;
    if (target.Complete() && gMain)
        gMain->EchoAction(text.empty() ? "Untitled" : "Titled", 1);
    changedFlag = true;
    ir->UpdateRec(target.Record());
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
    const char* values[128] = {};
    const int old = f >= 0 ? PDBgetField(target.Record(), PDBFcaption).Get(values, 128) : 0;
    if (f < 0 || captionIndex >= 128) {
        target.Abandon();
        return;
    }
    // Copies: the field's own texts go when it is set.
    std::vector<std::string> texts(std::max(old, captionIndex + 1));
    for (int i = 0; i < old; ++i)
        texts[i] = values[i] ? values[i] : "";
    texts[captionIndex] = text.utf8_str().data();
    std::vector<const char*> ptrs;
    for (const std::string& t : texts)
        ptrs.push_back(t.c_str());
    if (!target.Record().SetField(f, ptrs.data(), (int)ptrs.size())) {
        target.Abandon();
        return;
    }
    caption = text;
    target.Complete();
    if (!shared)
        ir->UpdateRec(target.Record());
    changedFlag = true;
}
