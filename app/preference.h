// The preferences file: one per user, in the settings syntax of catalog
// headers, between the lines "BrevantoriaPreferences = {" and
// "}\t// BrevantoriaPreferences". Two settings are blocks of their own
// syntax: "MigrationPaths" (one field text pair per rule) and
// "CameraResponses" (record text with "|" between fields).
//
// Reading is line by line: a bad line is reported with its number and
// costs only itself; a file over PREF_MAX_FILE bytes is not read. A file
// not read whole is never written over: one of nonsense, over the limit or
// cut short (it ends before its closing line; a last line without its line
// end is not used) is moved aside as "<file>.damaged", one that cannot be
// read at all (permissions, not a regular file) is left as it is and not
// saved over during the run; start-up says which in one box. Saving
// writes a temporary file beside the real one and renames it over, so a
// failed or killed save leaves the old file whole; start-up removes the
// temporary files of saves that were killed.
#ifndef BV_PREFERENCE_H
#define BV_PREFERENCE_H

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

#include <wx/string.h>

class DBHeaderLink;

enum {
    PREF_PATH_SIZE = 1024,
    PREF_RECENT_SIZE = 3072,
    PREF_MAX_FILE = 4 << 20 // bytes
};

// The settings' storage, bound to the chain that InitPreferences builds.
extern char gRecentCatalogs[PREF_RECENT_SIZE]; // strings, each with its zero byte
extern char gShadowCatalog[PREF_PATH_SIZE];
extern char gErrLogFile[PREF_PATH_SIZE];
extern int gStartupOption;    // 1: reopen the most recent catalog
extern char gRecentDirectory[PREF_PATH_SIZE];
extern char gPrefFile[PREF_PATH_SIZE];
extern DBHeaderLink* gPrefLink; // null until built

namespace Preferences {
extern int memoryCacheMegs;
extern int thumbCacheMegs; // 0: unlimited
extern char thumbCacheDir[PREF_PATH_SIZE];
} // namespace Preferences

// Where the thumbnail cache plugs in: called by InitPreferences with the
// cache folder (null: no cache) and the size limit in kilobytes (-1:
// unlimited); the cache masks crops and fixes orientation of what it
// delivers. Null: the settings are only kept and written back.
typedef void (*PrefThumbCacheHook)(const char* folder, long limitKB);
extern PrefThumbCacheHook gPrefThumbCacheHook;

// Once per run: builds the settings, reads the file, opens the log, applies
// the cache settings and the last folder shown.
void InitPreferences();
// Writes the preferences file (nothing when it already holds these
// settings); false (reported) when it could not be written.
bool SavePreferences();
// The thumbnail cache's limit in kilobytes for a setting in megabytes:
// -1 (unlimited) for 0.
long PrefThumbLimitKB(int megs);
// The global cache's byte budget for a setting in megabytes, in 64 bits:
// 2048 megabytes and more overflow an int.
unsigned long PrefMemoryBudget(int megs);
// Whether path fits a path setting with its zero byte; longer paths are
// refused, never cut (a cut path may name another file).
bool PrefPathFits(const char* path);
// Whether a and b name the same existing file or folder (same device and
// inode); false when either is null, empty or missing.
bool PrefSameFile(const char* a, const char* b);

// Marks the setting as set, so that the next save writes it.
void PrefMarkSet(const char* name);

// Makes dir a usable folder, or the home folder.
void InitHomedir(wxString& dir);
// true when dir exists or could be made; otherwise dir := fallback (made
// usable first when empty) and false.
bool InitDir(wxString& dir, wxString& fallback);

// Block call-backs of "MigrationPaths" (data: &PFMigrations; written by
// writeMigrations) and "CameraResponses" (data: the record list): the
// number written or read, or -1 when the block has no closing line. A bad
// line inside a block is reported and skipped; at most gMaxMigrations
// rules are read.
int prefReadMigrations(void* data, std::istream* in);
int writeResponses(void* data, std::ostream* out, int depth);
int readResponses(void* data, std::istream* in);

// The steps under InitPreferences and SavePreferences, for tests and the
// fuzz target.
// Builds the chain of the eleven settings with their initial values (once).
DBHeaderLink* BuildPreferenceLinks();
// Reads the settings from the text of a preferences file; the number of
// lines skipped as bad. A last line without its line end is not used
// (unless it is the closing line). path only names the file in messages.
// settings (when given) gets the number of settings read; whole (when
// given) whether the text ran to its closing line, else a text without it
// is warned of.
int ReadPreferenceText(const char* text, size_t size, const char* path, int* settings = nullptr,
                       bool* whole = nullptr);
// The whole file text from the current settings.
std::string PreferenceText();
// Deletes the chain, the rules and the responses and puts every setting
// back to its initial value.
void FreePreferences();

#endif
