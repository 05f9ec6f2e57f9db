// What the records steps of the day leave, and the helpers both sessions
// use to reach records as a person does: through the selector notebook,
// the album and subject lists, the folder tree and the grid's cells.
#ifndef BV_TESTS_GUI_DAY_RECORDS_H
#define BV_TESTS_GUI_DAY_RECORDS_H

#include <string>
#include <vector>

#include "dbase.h"
#include "gui/day/day.h"

class Info;
class PContext;

namespace dayrec {

// The album made in the first session, in its hand order, and the caption
// each member carries there.
extern const char* const kAlbum;
struct Member {
    const char* file;
    const char* caption;
};
extern const Member kAlbumOrder[4];
// The Info dialog's edits of the album's second member that stay.
extern const char* const kInfoFile;
extern const char* const kInfoTitle;
extern const char* const kKeptKeyword;
// The file deleted through its question.
extern const char* const kDeletedFile;
// The thumbnail cache limit set in the Preferences dialog, in megabytes.
extern const int kThumbMegs;

PContext* Catalog();
// The first value of field of a record as text; "" when unset.
std::string Text(const DBRecord& record, int field, int k = 0);
std::vector<std::string> Values(const DBRecord& record, int field);
std::string Message();

// Double-clicks value in a selector list (Subject, Album, ...) and waits
// until the display shows its records.
bool LoadValue(int page, int listId, const std::string& value);
// A click on the main frame where no other window covers it, which
// brings it to the front with the keyboard.
void FrontFrame();
// The Info dialog on the selection, by Ctrl-I over the grid or by the
// tool row's Info button; null when it does not show.
Info* OpenInfo(bool byKey);

// The catalog as record text, one line per record, sorted: compared
// across the restart.
std::string CatalogLines();
// Catalog records whose thumbnail the cache holds.
int ThumbnailsFound();
// The preference settings in memory, one per line.
std::string PrefsText();
// Where the first session leaves its snapshot for the second.
std::string SnapshotPath(const day::Day& d);

} // namespace dayrec

#endif
