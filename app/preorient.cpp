// Reorienting one record, and the one-record selection test.

#include "preorient.h"

#include "dmessage.h"
#include "guiops.h"
#include "pmainw.h"
#include "quorvex.h"

// Rotation in -180 .. 179, so that turns never accumulate.
// Computed by remainder: a stored value may be any int.
static int NormalRotation(int rotation)
{
    // The remainder keeps the sign of rotation, so r lies in -359 .. 359 and one step of 360 is
    // enough: 270 becomes -90, 180 becomes -180 and -270 becomes 90.
    int r = rotation % 360;
    if (r > 179)
        r -= 360;
    else if (r < -180)
        r += 360;
    return r;
}

// A quarter turn exchanges the horizontal and vertical mirrors.
static int SwapMirrors(int flip)
{
    // 0 (no mirror) and 3 (both) are the same after the exchange, so they pass through.
    return flip == 1 ? 2 : flip == 2 ? 1 : flip;
}

// Applies command to rotation and flip; false for an unknown command.
static bool ApplyCommand(PCommand command, int* rotation, int* flip)
{
    switch (command) {
    case PC_ROTATE_RIGHT: *rotation += 90; *flip = SwapMirrors(*flip); return true;
    case PC_ROTATE_LEFT: *rotation -= 90; *flip = SwapMirrors(*flip); return true;
    case PC_ROTATE_180: *rotation += 180; return true;
    // Each mirror is one bit, so the same command twice cancels itself, and horizontal plus
    // vertical gives 3, which reorientRecord resolves.
    case PC_FLIP_HORIZ: *flip ^= 1; return true;
    case PC_FLIP_VERT: *flip ^= 2; return true;
    default: return false;
    }
}

static bool StoreOrientation(DBRecord* record, int rotation, int flip)
{
    const DBFieldInfo* table = record->GetFieldInfo();
    const int fo = DBFieldID::XlateID(table, &PDBFInfo, PDBForient);
    const int ff = DBFieldID::XlateID(table, &PDBFInfo, PDBFflip);
    // A field missing from the record's table needs no clearing, so this case succeeds where
    // storing a value would fail.
    if (rotation == 0 && flip == 0) {
        if (fo >= 0)
            record->ClearField(fo);
        if (ff >= 0)
            record->ClearField(ff);
        return true;
    }
    if (fo < 0 || !record->SetField(fo, rotation)) {
        dmessage(DMCdata, "Cannot set rotation field in reorientRecord", __FILE__, __LINE__);
        return false;
    }
    if (ff < 0 || !record->SetField(ff, flip)) {
        dmessage(DMCdata, "Cannot set flip field in reorientRecord", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool reorientRecord(DBRecord* record, PCommand command)
{
    if (!record || command == PC_NONE)
        return false;
    int rotation = PDBgetField(*record, PDBForient).GetInt(0);
    int flip = PDBgetField(*record, PDBFflip).GetInt(0);
    rotation = NormalRotation(rotation);
    // Works on local copies, so an unknown command leaves the record untouched.
    if (!ApplyCommand(command, &rotation, &flip)) {
        dmessage(DMCparameter, "Unrecognized command in reorientRecord", __FILE__, __LINE__);
        return false;
    }
    // Example: rotation 90 with flip 1, mirrored vertically, gives flip 3 and is stored as 270
    // with flip 0. The next command reads 270 as -90.
    if (flip == 3) {
        rotation += 180;
        flip = 0;
    }
    return StoreOrientation(record, rotation, flip);
}

DBRecord* loneRecord(PContextState* state)
{
    if (!state)
        state = gMain ? gMain->context() : nullptr;
    if (!state)
        return nullptr;
    const ABitMap& sel = state->selection;
    const uint32_t first = sel.Length() ? sel.Find(0u, true) : 0u;
    // Find answers with a position at or past the length when no bit is set. The second test
    // covers a selected position that the display list does not reach.
    if (first >= sel.Length() || (int)first >= state->Display().GetSize())
        return nullptr;
    if (sel.Find(first + 1, true) < sel.Length())
        return nullptr;
    // Points into the display list itself, not at a copy.
    return &state->Display()[(int)first];
}

// Each changed record's thumbnail is rendered again, and only those.
void PMainWindow::Reorient(PCommand command)
{
    if (_context.TotalSelected() == 0 || RefuseChange())
        return;
    // Records are altered between NewChange and CompleteChange; when nothing changed or completing
    // yields no record, NoChange is called instead.
    NewChange("Reorient");
    int changed = 0;
    for (int i = 0; _context.NextSelected(&i); i++) {
        if (!reorientRecord(&ChangeRecord(i), command))
            continue;
        changed++;
        // There may be no browser, or no thumbnail for this record; the change itself does not
        // depend on either.
        ThumbnailOps* cell = _browser ? _browser->thumbnail(i) : nullptr;
        if (cell)
            cell->set_final(false);
    }
    if (changed == 0) {
        NoChange();
        return;
    }
    const int n = CompleteChange();
    if (n < 1) {
        NoChange();
        return;
    }
    EchoAction("Reoriented", n);
    ShowChange(SHOW_INFO_PICTURE | SHOW_VIEWER | SHOW_GRID);
}
