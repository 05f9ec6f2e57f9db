// The print density of the selected records: pixels per inch of paper,
// stored as the first value of XDensity (horizontal) and YDensity
// (vertical). Setting it gives XDensity the new value and keeps each
// record's ratio of vertical to horizontal density, as one change
// "Set Density".
//
// A stored XDensity of 0 or a value that is not finite counts as none:
// such a record gets the new density on both axes.
#ifndef BV_PDENSITY_H
#define BV_PDENSITY_H

#include <wx/string.h>

class DBRecord;
class PContextState;

// The density offered when asking: the XDensity of the first selected
// record that holds a usable one, else 300. fx: the XDensity index of the
// displayed records' table.
float defaultDensity(const PContextState& state, int fx);

// Reads a typed density: the whole text (at most 4,096 bytes, blanks
// around it allowed) a finite number above 0 that fits a float. false
// otherwise, *density unchanged.
bool parseDensity(const wxString& text, float* density);

// Gives one record the density (fx, fy: the fields' indices in its
// table): YDensity scaled by density / XDensity when both are held and
// XDensity is usable, else set to density; then XDensity set. false when
// the record refuses a store.
bool applyDensity(DBRecord* record, int fx, int fy, float density);

// The Set Density command. A density of 0 or less is asked for ("Density"
// prompt); an empty answer or Cancel ends it silently, a typed text that
// is no density is reported ("Illegal value (%s) entered.") and ends it.
// Nothing happens without both fields in the displayed records' table or
// without a selection.
void setDensity(float density);

#endif
