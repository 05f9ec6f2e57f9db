// A written image file told to the catalog: the catalog records of that
// same file take the new record, keeping what the user gave them, or the
// record goes to the shadow catalog. No window needed.
#ifndef BV_SAVEDCATALOG_H
#define BV_SAVEDCATALOG_H

class DBRecord;
class PContext;

enum { SAVED_MAX_MATCHES = 64 }; // catalog records of one file considered

// saved with the user fields of found, except Crop, Orient, Flip, RedEye
// and SpotExp, which describe the old pixels.
DBRecord WithUserFields(const DBRecord& saved, const DBRecord& found);

// Replaces, in a ready and writable ctx, the catalog records whose first
// Location and File equal saved's (checkpointing first); a displayed one
// is changed in the display and committed. The number replaced; 0 also
// when every match already equalled its replacement.
int ReplaceSavedRecords(PContext* ctx, const DBRecord& saved);

// The whole registration: the replacement with its warning "Overwrote
// catalog image '%s/%s'", the browser redrawn and undo cleared; else the
// shadow catalog gets saved. Nothing without the controller.
void RegisterSavedRecord(const DBRecord& saved);

#endif
