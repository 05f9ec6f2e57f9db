// The controller's album operations: the shown album, a record's caption
// in it, and the hand order a drop in the grid gives.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bv_select.h"
#include "dmessage.h"
#include "bv_events.h"
#include "guiops.h"
#include "palbums.h"
#include "pmainw.h"
#include "preorient.h"
#include "quorvex.h"

char* PMainWindow::album()
{
    return _context.albumShown;
}

// From the last album to the first: a name listed twice answers with the
// entry addAlbum and delAlbum work on.
int PMainWindow::AlbumIndex(const DBRecord* record) const
{
    const char* shown = _context.GetAlbumShown();
    if (!record || !shown[0])
        return -1;
    const DBField& albums = PDBgetField(*record, PDBFalbum);
    for (int a = albums.GetNV(); a-- > 0;) {
        const char* name = albums.GetString(a);
        if (name && std::strcmp(name, shown) == 0)
            return a;
    }
    return -1;
}

const char* PMainWindow::GetCaption(char* buf, int size, const DBRecord* record)
{
    if (!buf || size <= 0)
        return nullptr;
    if (!record)
        record = loneRecord(&_context);
    const int a = AlbumIndex(record);
    if (a < 0)
        return nullptr;
    const DBField& captions = PDBgetField(*record, PDBFcaption);
    const char* caption = a < captions.GetNV() ? captions.GetString(a) : nullptr;
    if (!caption)
        return nullptr;
    const size_t n = std::min(std::strlen(caption), (size_t)size - 1);
    std::memcpy(buf, caption, n);
    buf[n] = '\0';
    return buf;
}

namespace {

// The new caption: text, or the answer to the caption question. false on
// Cancel or an answer left as it was asked.
bool NewCaption(const char* text, const char* album, const std::string& old, std::string* out)
{
    if (text) {
        *out = text;
        return true;
    }
    const wxString initial = SelDisplayText(old.c_str());
    const wxString prompt = wxString::Format("Enter caption in album '%s'", SelDisplayText(album));
    wxString answer;
    gConfirmResponse = asker().AskText("Caption", prompt, initial, &answer);
    if (gConfirmResponse != QB_ANSWER_OK || answer == initial)
        return false;
    *out = SelStoredBytes(answer);
    return true;
}

bool CaptionFits(const std::string& caption, const char* album)
{
    if (caption.size() <= CAPTION_MAX)
        return true;
    dmessagef(DMCinput, __FILE__, __LINE__,
              "Caption in album '%s' is too long (%zu bytes, at most %d)", album,
              caption.size(), (int)CAPTION_MAX);
    return false;
}

} // namespace

// Every caption of the record is written back, however many it has; the
// shown album's entry is padded to with empty ones.
bool PMainWindow::SetCaption(const char* text)
{
    DBRecord* lone = loneRecord(&_context);
    const int a = AlbumIndex(lone);
    if (a < 0)
        return false;
    const int i = (int)(lone - _context.Display().Array());
    const int f = DBFieldID::XlateID(lone->GetFieldInfo(), &PDBFInfo, PDBFcaption);
    if (!takesList(*lone, f, DBDTstring)) {
        dmessage(DMCdata, "Cannot set caption field in SetCaption", __FILE__, __LINE__);
        return false;
    }
    if (RefuseChange())
        return false;
    NewChange("Caption");
    DBRecord& r = ChangeRecord(i);
    std::vector<std::string> captions = fieldTexts(PDBgetField(r, PDBFcaption));
    if ((int)captions.size() <= a)
        captions.resize((size_t)a + 1);
    std::string caption;
    if (!NewCaption(text, album(), captions[(size_t)a], &caption) ||
        caption == captions[(size_t)a] || !CaptionFits(caption, album())) {
        NoChange();
        return false;
    }
    captions[(size_t)a] = caption;
    storeFieldTexts(r, f, captions);
    const int n = CompleteChange();
    if (n > 0)
        EchoAction(caption.empty() ? "Uncaptioned" : "Captioned", 1);
    ShowChange(SHOW_INFO_FIELDS);
    return n >= 0;
}

// p counts all displayed records; the block's place counts only the
// records that stay.
void PMainWindow::SetPosition(int p)
{
    if (p < 0 || p > _context.Display().GetSize())
        return;
    int staying = 0;
    for (int i = 0; i < p; i++)
        staying += _context.IsSelected(i) ? 0 : 1;
    moveSelectedBlock(staying);
}
