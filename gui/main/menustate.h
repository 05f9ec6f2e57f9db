// The main frame's commands that depend on the selection, as one set of
// rules over what the selection is: how many records, whether the
// catalog is read-only, whether a lone record belongs to the album shown;
// whether a selected record has a global position is asked of the
// exchange layer. The rules touch only the items and buttons they name;
// an item they leave is kept as it was.
#ifndef BV_MENUSTATE_H
#define BV_MENUSTATE_H

class ExchangeOps;
class PMainWindow;

struct SelectionState {
    int count = 0;
    bool readOnly = false;
    // The one selected record is in the album shown.
    bool albumMember = false;
};

// Where the rules land: a menu item, or a tool-row button, by id.
class CommandStateOps {
public:
    virtual ~CommandStateOps() {}
    virtual void EnableItem(int id, bool on) = 0;
    virtual void EnableButton(int id, bool on) = 0;
};

// The selection of the controller's context (nothing selected without
// one).
SelectionState CurrentSelectionState(PMainWindow* main);
// The File, View, Set and Edit items and the Add and Info buttons for s;
// exchange null: no record has a global position.
void ApplySelectionState(CommandStateOps& ui, ExchangeOps* exchange, const SelectionState& s);

#endif
