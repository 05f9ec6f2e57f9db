// The selection-dependent items and buttons of the main frame from one
// table of selection states, without a window.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mainids.h"
#include "menustate.h"
#include "support/guidoubles.h"

namespace {

// Items and buttons as the rules leave them; absent: untouched.
class RecordingState : public CommandStateOps {
public:
    // A later call for the same id overwrites the earlier one, so the map holds the final
    // decision. An id the rules never pass gets no key at all, which is how a kept state is told
    // from one switched off.
    void EnableItem(int id, bool on) override { items[id] = on; }
    void EnableButton(int id, bool on) override { buttons[id] = on; }
    std::map<int, bool> items, buttons;
};

// OFF and ON are compared with the recorded bool. KEPT instead demands that nothing was recorded
// for the id.
enum Want { OFF, ON, KEPT };

struct Row {
    const char* name;
    SelectionState state;
    bool positions; // checkGlobalPositions' answer
    // Open Folder, Open Image, Make HDR; Add/Rename; Info button; Slide
    // Show/Panorama; Set items; Caption; Edit items; position items.
    Want file, writing, info, several, set, caption, edit, positionItems;
};

// The two "none" rows let the exchange answer true and still want the position items OFF, so an
// empty selection outweighs that answer. Read-only alone does not give OFF: with one picture
// selected, Add and Rename are KEPT, while "none read-only" has them OFF. Caption is ON just for
// the single album member, and with two selected it is KEPT, even for the row whose third flag is
// true.
const Row kRows[] = {
    {"none", {0, false, false}, true, OFF, OFF, OFF, OFF, OFF, OFF, OFF, OFF},
    {"none read-only", {0, true, false}, true, OFF, OFF, OFF, OFF, OFF, OFF, OFF, OFF},
    {"one", {1, false, false}, false, ON, ON, ON, OFF, ON, OFF, ON, OFF},
    {"one album member", {1, false, true}, true, ON, ON, ON, OFF, ON, ON, ON, ON},
    {"one read-only", {1, true, false}, false, ON, KEPT, ON, OFF, ON, OFF, ON, OFF},
    {"two", {2, false, false}, false, ON, ON, ON, ON, ON, KEPT, ON, OFF},
    {"two read-only positions", {2, true, true}, true, ON, KEPT, ON, ON, ON, KEPT, ON, ON},
};

void Expect(const std::map<int, bool>& got, int id, Want want, const std::string& what)
{
    // The lookup uses find because operator[] would insert a false entry, making an untouched id
    // look switched off.
    const auto it = got.find(id);
    if (want == KEPT) {
        EXPECT_EQ(it, got.end()) << what << " id " << id << " should keep its state";
        return;
    }
    // A failed ASSERT returns from this helper alone, before the end iterator is dereferenced; the
    // calling test goes on with its next id.
    ASSERT_NE(it, got.end()) << what << " id " << id;
    EXPECT_EQ(it->second, want == ON) << what << " id " << id;
}

TEST(MenuState, EveryItemFollowsTheSelectionState)
{
    for (const Row& row : kRows) {
        // Both doubles are made anew for each row, otherwise entries and call counts left by an
        // earlier row would hide an id that this row leaves alone.
        RecordingState ui;
        bvtest::RecordingExchange exchange;
        exchange.result = row.positions;
        ApplySelectionState(ui, &exchange, row.state);
        const std::string name = row.name;
        for (int id : {MID_OPEN_FOLDER, MID_OPEN_IMAGE, MID_MAKE_HDR})
            Expect(ui.items, id, row.file, name);
        // Naming the element type lets ids declared with different types share the list; a bare
        // braced list in a range-for needs one common type.
        for (int id : std::initializer_list<int>{ID_ADD_TO_CATALOG, MID_RENAME})
            Expect(ui.items, id, row.writing, name);
        Expect(ui.buttons, ID_ADD_TO_CATALOG, row.writing, name + " Add button");
        Expect(ui.buttons, MID_SHOW_INFO, row.info, name + " Info button");
        EXPECT_EQ(ui.items.count(MID_SHOW_INFO), 0u) << name << ": Show Info stays enabled";
        for (int id : {ID_SLIDE_SHOW, ID_MAKE_PANORAMA})
            Expect(ui.items, id, row.several, name);
        for (int id : {MID_SET_SUBJECT, MID_SET_ALBUM, MID_SET_KEYWORD, MID_SET_OWNER,
                       MID_SET_TITLE, MID_SET_COMMENT, MID_SET_OTHER})
            Expect(ui.items, id, row.set, name);
        Expect(ui.items, MID_SET_CAPTION, row.caption, name);
        for (int id : {MID_CUT, MID_COPY, MID_COPY_FILENAMES, MID_DUPLICATE, MID_CLEAR,
                       MID_CLEAR_INVERSE, MID_DELETE})
            Expect(ui.items, id, row.edit, name);
        for (int id : {MID_COPY_POSITIONS, MID_FIND_NEARBY})
            Expect(ui.items, id, row.positionItems, name);
        for (int id :
             std::initializer_list<int>{MID_PASTE, ID_UNDO, ID_REDO, MID_FIND, MID_SELECT_ALL})
            EXPECT_EQ(ui.items.count(id), 0u) << name << " id " << id;
        // The two calls belong to the two position items and not to the records: one picture
        // selected gives 2, and two pictures selected also give 2.
        const int asked = exchange.Count("checkGlobalPositions");
        EXPECT_EQ(asked, row.state.count > 0 ? 2 : 0) << name << ": once for each item";
    }
}

TEST(MenuState, WithoutExchangeNoRecordHasAPosition)
{
    RecordingState ui;
    // Three writable records are selected, so neither an empty selection nor a read-only state can
    // be what switches the position items off.
    ApplySelectionState(ui, nullptr, {3, false, false});
    EXPECT_FALSE(ui.items[MID_COPY_POSITIONS]);
    EXPECT_FALSE(ui.items[MID_FIND_NEARBY]);
}

} // namespace
