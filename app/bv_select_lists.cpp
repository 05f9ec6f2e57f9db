// Value lists: the strings of one value set shown in a list box, their
// selection, and the search terms and album name a pick turns into.
#include "bv_select.h"

#include "dbsearch.h"
#include "dmessage.h"
#include "pcontextstate.h"
#include "pstrings.h"
#include "quorvex.h"

ListBoxCombo::ListBoxCombo()
{
    sync();
}

ListBoxCombo::~ListBoxCombo()
{
    lbox = nullptr;
    values = nullptr;
    shown.Clear();
}

bool ListBoxCombo::set_source(const PStringSet* set)
{
    values = set;
    return sync();
}

// A shown text for each value: its display text, made unique when two
// values would look the same, so that every entry leads back to its bytes.
static wxString unique_text(const std::map<wxString, std::string>& taken, const char* bytes)
{
    wxString text = SelDisplayText(bytes);
    for (int n = 2; taken.count(text); n++)
        text = SelDisplayText(bytes) + wxString::Format(" (%d)", n);
    return text;
}

bool ListBoxCombo::sync()
{
    if (!values || !lbox)
        return false;
    shown.Clear();
    stored.clear();
    shown.Alloc(static_cast<size_t>(values->GetSize()));
    for (int i = 0; i < values->GetSize(); i++) {
        const char* bytes = (*values)[i];
        wxString text = unique_text(stored, bytes);
        stored[text] = bytes ? bytes : "";
        shown.Add(text);
    }
    lbox->Set(shown);
    shown = lbox->GetStrings();
    selection_sync();
    return true;
}

int ListBoxCombo::selection_sync()
{
    picked.Clear();
    if (!lbox)
        return 0;
    return lbox->GetSelections(picked);
}

int ListBoxCombo::selection()
{
    return values ? selection_sync() : 0;
}

wxString ListBoxCombo::selected(int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= picked.GetCount())
        return wxString();
    const int at = picked[static_cast<size_t>(i)];
    if (at < 0 || static_cast<size_t>(at) >= shown.GetCount())
        return wxString();
    return shown[static_cast<size_t>(at)];
}

std::string ListBoxCombo::bytes_of(const wxString& text) const
{
    auto it = stored.find(text);
    return it == stored.end() ? std::string() : it->second;
}

std::string ListBoxCombo::selected_bytes(int i) const
{
    return bytes_of(selected(i));
}

void ListBoxCombo::selectStr(const wxString& text)
{
    if (!lbox)
        return;
    const int at = lbox->FindString(text, true);
    if (at != wxNOT_FOUND)
        lbox->SetSelection(at);
}

void ListBoxCombo::selectBytes(const char* bytes)
{
    if (!bytes)
        return;
    for (const auto& entry : stored)
        if (entry.second == bytes) {
            selectStr(entry.first);
            return;
        }
}

void ListBoxCombo::SelectAll(bool select)
{
    picked.Clear();
    if (!lbox)
        return;
    if (!select) {
        lbox->DeselectAll();
        return;
    }
    const int n = static_cast<int>(lbox->GetCount());
    for (int i = 0; i < n; i++) {
        lbox->SetSelection(i);
        picked.Add(i);
    }
}

// ---- What a pick turns into ----------------------------------------------

static const PDBFieldID selectorField[PSI_COUNT] = {PDBFsubject, PDBFalbum, PDBFkeyword,
                                                   PDBFowner};

bool SelectorSearchTerm(DBSearch* search, PSI selector, const std::string& bytes)
{
    if (!search || selector < PSI_SUBJECT || selector >= PSI_COUNT)
        return false;
    DBRecord probe(&PDBFInfo);
    const int field = selectorField[selector];
    // An empty value cannot be a term (an empty field is an unset one);
    // bytes past a NUL would be lost.
    const bool formed = !bytes.empty() && bytes.find('\0') == std::string::npos &&
                        probe.SetField(field, bytes.c_str()) && search->AddSelector(probe, false);
    if (!formed)
        dmessagef(DMCdata, __FILE__, __LINE__, "Cannot search %s for '%s'",
                  probe.GetFieldName(field), bytes.c_str());
    return formed;
}

bool SetAlbumShownWhole(PContextState* state, const std::string& name)
{
    // A cut name may be another album's, whose positions would then be
    // rewritten.
    if (name.size() >= PCS_ALBUMLEN || name.find('\0') != std::string::npos) {
        state->SetAlbumShown(nullptr);
        dmessagef(DMCdata, __FILE__, __LINE__, "Album name too long to show (%d bytes)",
                  static_cast<int>(name.size()));
        return false;
    }
    state->SetAlbumShown(name.c_str());
    return true;
}
