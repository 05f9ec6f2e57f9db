// The title and caption line of the viewer: one text control that shows
// the current image's title or its caption in the shown album, switched
// by the "Title" and "Cap" toggles, saved when it loses the focus.
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "guiops.h"
#include "imager.h"
#include "pmainw.h"
#include "quorvex.h"

namespace {

// Longest title or caption read from a record.
const int kTextMax = 8192;

wxString FieldText(const DBRecord& rec, PDBFieldID id, int index)
{
    char buf[kTextMax] = "";
    const DBField& f = PDBgetField(rec, id);
    if (index < 0 || index >= f.GetNV() || !f.Get(buf, sizeof buf, index))
        return wxString();
    return wxString::FromUTF8(buf);
}

} // namespace

bool Imager::TitleMode() const
{
    return titleToggle->GetValue();
}

void Imager::update_title(const DBRecord& rec)
{
    title = FieldText(rec, PDBFtitle, 0);
}

void Imager::update_album(const DBRecord& rec)
{
    albumName = gMain ? wxString::FromUTF8(gMain->album()) : wxString();
    int index = -1;
    if (!albumName.empty()) {
        const DBField& albums = PDBgetField(rec, PDBFalbum);
        for (int i = 0; i < albums.GetNV() && index < 0; ++i)
            if (FieldText(rec, PDBFalbum, i) == albumName)
                index = i;
    }
    captionIndex = index;
    update_caption(rec, index);
}

void Imager::update_caption(const DBRecord& rec, int index)
{
    if (index < 0) {
        caption.clear();
        captionEditable = false;
        capToggle->Enable(false);
        // Cap left on from an album's image would hide the title and
        // drop what is typed: without a caption the line is the title.
        titleToggle->SetValue(true);
        capToggle->SetValue(false);
        return;
    }
    captionEditable = true;
    capToggle->Enable(true);
    caption = FieldText(rec, PDBFcaption, index);
    const int bi = BrowserRecI();
    if (bi >= 0)
        ring.Current()->UpdateRec(gMain->context()->Display()[bi]);
    if (gInfo)
        gInfo->UpdateFields(-1);
}

void Imager::ShowTitleOrCaption()
{
    titleText->ChangeValue(TitleMode() ? title : caption);
}

void Imager::UpdateImageButtons()
{
    if (!ring.Current())
        return;
    const DBRecord rec(ring.Current()->GetRec());
    update_album(rec);
    update_title(rec);
    ShowTitleOrCaption();
}

// The line shows the title (showTitle) or the caption, read afresh.
void Imager::SwitchLine(bool showTitle)
{
    titleToggle->SetValue(showTitle);
    capToggle->SetValue(!showTitle);
    if (ring.Current()) {
        const DBRecord rec(ring.Current()->GetRec());
        if (showTitle)
            update_title(rec);
        else
            update_album(rec);
    }
    ShowTitleOrCaption();
}

void Imager::OnCapToggle(wxCommandEvent&)
{
    SwitchLine(!capToggle->GetValue());
}

void Imager::OnTitleToggle(wxCommandEvent&)
{
    if (!captionEditable) {
        titleToggle->SetValue(true);
        return;
    }
    SwitchLine(titleToggle->GetValue());
}

void Imager::SaveImageButtonsAndUpdateInfo()
{
    if (TitleMode())
        SaveTitle();
    else
        SaveCaption();
    if (gInfo)
        gInfo->UpdateTitleAlbum();
}
