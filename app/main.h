// Start-up and shutdown of the application core, its process-wide
// objects, where the most recent catalog lies, and opening catalogs from
// the recent-catalog list.
//
// Start-up takes the user's locale for text (PtakeUserLocale) and keeps
// LC_NUMERIC at "C": catalog headers, settings, record text and Radiance
// headers are read and written with strtod/printf, which must always use
// '.' as the decimal point.
#ifndef BV_MAIN_H
#define BV_MAIN_H

#include <wx/string.h>

class DBRecordList;

// The camera response records; the preferences file fills and saves it.
extern DBRecordList gCamResponse;
// The program name, "Brevantoria".
extern char gName[16];

// Once per run, after the main frame and gMain exist: router, readers,
// message hooks, preferences and log, shadow catalog, the last catalog
// (start-up option 1), print options. Returns 0.
int StartBrevantoria();
// Once per run, before gMain is deleted: saves the preferences first, then
// the statistics of an open catalog into the log, closes the shadow
// catalog, the thumbnail cache and the router. Returns 0.
int ExitBrevantoria();

// Exit status of a second end begun by the first one's work (the display
// lost under it).
enum { EXIT_ENDED_TWICE = 3 };
// Ends the run at once, from outside (why: "SIGTERM", "the display's
// end"), as Exit does but without a question and without touching a
// window: the catalogs synced, the records of one that cannot be written
// kept in a rescue file (rescue.h), the preferences saved, the catalogs
// and the thumbnail cache closed, the log flushed; then the process exits
// with status 0. Never returns.
[[noreturn]] void EndBrevantoria(const char* why);

// Folder of the most recent catalog, without a trailing separator; the
// home folder when the recent list is empty or missing.
wxString GetCatalogDir();
// The most recent catalog's path; "" when there is none.
wxString GetCatalogFullName();

// Opens entry i (0 to 4) of the recent list; an entry that is gone,
// unreadable or fails to open is dropped from the list.
void openRecentCatalog(unsigned long i);
// Opens a catalog through gMain, showing "Missing catalog '%s'" on failure;
// whether it opened.
bool openCatalog(const char* path);
// The Refresh command: value sets and selectors rebuilt; the catalog's
// records checked through checkRecords keeping the selection, or the
// folder shown loaded again.
void reloadRecords();

#endif
