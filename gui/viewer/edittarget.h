// The record a viewer edit changes: the browser's record inside a named
// change of the controller, or a private copy of the image's record when
// the browser does not show it (a temporary result).
//
// A target made with a browser index starts the change at once; every
// path must end in Abandon or Complete, so no change stays pending.
#ifndef BV_EDITTARGET_H
#define BV_EDITTARGET_H

#include "pimagering.h"
#include "pmainw.h"
#include "quorvex.h"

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
    EditTarget(const EditTarget&) = delete;
    EditTarget& operator=(const EditTarget&) = delete;

    DBRecord& Record() { return *rec; }
    bool Shared() const { return shared; }
    // The field's index in the record's table; -1 when it has none.
    int Field(PDBFieldID id) const
    {
        return DBFieldID::XlateID(rec->GetFieldInfo(), &PDBFInfo, id);
    }
    void Abandon()
    {
        if (shared)
            gMain->NoChange();
    }
    // Completes the change, or clears the undo history for a private
    // copy; true when the controller recorded a change.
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

#endif
