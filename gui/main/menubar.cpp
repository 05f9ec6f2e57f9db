/*
 * Turns a flat list of rows into nested toolkit menus in one pass. A small stack holds the open
 * menus, with depth as the index of the innermost one: a top-level row resets it to 0, a submenu
 * row pushes, an end row pops. Other rows are appended to the menu on top.
 */
#include "menubar.h"

#include <wx/intl.h>
#include <wx/menu.h>

namespace {

wxMenuItem* AppendRow(wxMenu* menu, const MenuRow& row, wxMenu* submenu)
{
    // A null label must not reach the translation lookup; the empty string makes the toolkit
    // supply its stock text.
    const wxString label = row.label ? wxGetTranslation(row.label) : wxString();
    const wxString help = row.help ? wxGetTranslation(row.help) : wxString();
    switch (row.kind) {
    case MR_SEPARATOR:
        return menu->AppendSeparator();
    case MR_CHECK:
        return menu->AppendCheckItem(row.id, label, help);
    case MR_SUBMENU:
        return menu->Append(row.id, label, submenu, help);
    default:
        return menu->Append(row.id, label, help);
    }
}

} // namespace

wxMenuBar* MenuBarFromRows(const MenuRow* rows, int count)
{
    wxMenuBar* bar = new wxMenuBar;
    wxMenu* open[4] = {};
    int depth = -1;
    for (int i = 0; i < count; ++i) {
        const MenuRow& row = rows[i];
        if (row.kind == MR_MENU) {
            open[depth = 0] = new wxMenu;
            bar->Append(open[0], wxGetTranslation(row.label));
            continue;
        }
        if (row.kind == MR_END) {
            --depth;
            continue;
        }
        // With depth still -1, a row before the first top-level menu has nowhere to go and is
        // dropped.
        if (depth < 0 || depth >= 3)
            continue; // a row outside any menu, or nested too deep
        wxMenu* sub = row.kind == MR_SUBMENU ? new wxMenu : nullptr;
        // The submenu is attached while still empty; the rows that follow fill it through the
        // stack.
        wxMenuItem* item = AppendRow(open[depth], row, sub);
        if (sub)
            open[++depth] = sub;
        if (row.kind == MR_CHECK && row.checked)
            item->Check(true);
        if (!row.enabled)
            item->Enable(false);
    }
    return bar;
}
