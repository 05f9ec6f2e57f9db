// Turning and mirroring records: the Orient (degrees clockwise) and Flip
// (1 horizontal, 2 vertical) fields say how an image is shown; the pixels
// are never touched. Both mirrors together equal a half turn and are
// never stored: they become Orient + 180 with Flip 0. A record shown as
// stored clears both fields.
#ifndef BV_PREORIENT_H
#define BV_PREORIENT_H

#include "pcommands.h"

class DBRecord;
class PContextState;

// Applies one reorient command (100 to 104) to the record in place.
// true when the fields were set or cleared; false for a null record,
// command 0, another command (parameter message) or a refused store (data
// message; what was stored before the failure stays).
bool reorientRecord(DBRecord* record, PCommand command);

// The displayed record when exactly one is selected, else null. A null
// state stands for the controller's catalog context.
DBRecord* loneRecord(PContextState* state);

#endif
