#include "menustate.h"

#include "guiops.h"
#include "lumicorder.h"
#include "mainids.h"
#include "pmainw.h"

namespace {

// Enabled by any selection, disabled by none: items, buttons.
const int kFileItems[] = {MID_OPEN_FOLDER, MID_OPEN_IMAGE, MID_MAKE_HDR};
// Enabled only in a writable catalog, disabled by no selection.
const int kWritingItems[] = {ID_ADD_TO_CATALOG, MID_RENAME};
const int kSetItems[] = {MID_SET_SUBJECT, MID_SET_ALBUM, MID_SET_KEYWORD, MID_SET_OWNER,
                         MID_SET_TITLE, MID_SET_COMMENT, MID_SET_OTHER};
const int kEditItems[] = {MID_CUT, MID_COPY, MID_COPY_FILENAMES, MID_DUPLICATE,
                          MID_CLEAR, MID_CLEAR_INVERSE, MID_DELETE};
// Enabled only when a selected record has a global position.
const int kPositionItems[] = {MID_COPY_POSITIONS, MID_FIND_NEARBY};

void SetRules(CommandStateOps& ui, const SelectionState& s)
{
    for (int id : kSetItems)
        ui.EnableItem(id, s.count > 0);
    // With several selected, Caption keeps its state: it acts on a lone
    // record only.
    if (s.count <= 1)
        ui.EnableItem(MID_SET_CAPTION, s.count == 1 && s.albumMember);
}

void EditRules(CommandStateOps& ui, ExchangeOps* exchange, const SelectionState& s)
{
    for (int id : kEditItems)
        ui.EnableItem(id, s.count > 0);
    for (int id : kPositionItems)
        ui.EnableItem(id, s.count > 0 && exchange && exchange->checkGlobalPositions());
}

} // namespace

SelectionState CurrentSelectionState(PMainWindow* main)
{
    SelectionState s;
    if (!main)
        return s;
    PContext* context = main->catalog();
    s.count = context->TotalSelected();
    s.readOnly = context->ReadOnly();
    int first = 0;
    if (s.count == 1 && context->NextSelected(&first))
        s.albumMember = main->AlbumIndex(&context->Display().Array()[first]) >= 0;
    return s;
}

void ApplySelectionState(CommandStateOps& ui, ExchangeOps* exchange, const SelectionState& s)
{
    SetRules(ui, s);
    EditRules(ui, exchange, s);
    const bool any = s.count > 0;
    for (int id : kFileItems)
        ui.EnableItem(id, any);
    ui.EnableButton(MID_SHOW_INFO, any);
    if (!any || !s.readOnly) {
        for (int id : kWritingItems)
            ui.EnableItem(id, any);
        ui.EnableButton(ID_ADD_TO_CATALOG, any);
    }
    ui.EnableItem(ID_SLIDE_SHOW, s.count >= 2);
    ui.EnableItem(ID_MAKE_PANORAMA, s.count >= 2);
}
