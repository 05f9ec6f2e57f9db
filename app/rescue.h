// Changes that could not be written when the run was ended from outside
// (a logout, a signal, the display's end), kept as record text in a
// rescue file beside the preferences file, and offered back at the next
// start.
//
// The rescue file of the open catalog is "Brevantoria-rescued-<name>.txt",
// that of the shadow catalog "Brevantoria-rescued-shadow.txt"; a second
// one of the same name gets "-2", "-3" and so on. The next start renames
// each to "Rescued records of <name> <date time>.txt" in the same folder,
// so that it is offered once and kept, and asks whether to show its
// records (Import Records of the file, at any later time, does the same).
#ifndef BV_RESCUE_H
#define BV_RESCUE_H

#include <string>
#include <vector>

class PContext;

// The folder of the preferences file prefFile ("" when it has none).
std::string RescueFolder(const char* prefFile);

// Writes the records of whichever of ctx's catalogs the last sync left
// unwritten (all its records: the changes among them) into rescue files
// in folder; the paths written. A file that cannot be written is said in
// the log and left out.
std::vector<std::string> WriteRescueFiles(PContext* ctx, const std::string& folder);

// The rescue files left in folder by an earlier run, renamed to their kept
// names; the kept paths, each with the name of its catalog.
struct RescuedFile {
    std::string path;
    std::string catalog;  // "" for the shadow catalog
};
std::vector<RescuedFile> TakeRescueFiles(const std::string& folder);

// At start-up: each rescue file of folder taken, said and offered (Yes
// shows its records through the exchange layer's Import Records).
void OfferRescuedRecords(const std::string& folder);

#endif
