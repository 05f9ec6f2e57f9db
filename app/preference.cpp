#include "preference.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include "bv_events.h"
#include "bvcompat.h"
#include "cache.h"
#include "dbase.h"
#include "dbhlink.h"
#include "dmessage.h"
#include "guiops.h"
#include "logmessage.h"
#include "main.h"
#include "prename.h"
#include "pdispimg.h"
#include "phdrimg.h"
#include "picache.h"
#include "system.h"

char gRecentCatalogs[PREF_RECENT_SIZE];
char gShadowCatalog[PREF_PATH_SIZE];
char gErrLogFile[PREF_PATH_SIZE];
int gStartupOption = 1;
char gRecentDirectory[PREF_PATH_SIZE];
char gPrefFile[PREF_PATH_SIZE];
DBHeaderLink* gPrefLink = nullptr;

namespace Preferences {
int memoryCacheMegs = 128;
int thumbCacheMegs = 512;
char thumbCacheDir[PREF_PATH_SIZE];
} // namespace Preferences

PrefThumbCacheHook gPrefThumbCacheHook = nullptr;

namespace {

const char FIRST_LINE[] = "BrevantoriaPreferences = {\n";
const char LAST_LINE[] = "}\t// BrevantoriaPreferences\n";
const int INITIAL_MEMORY_MEGS = 128;
const int INITIAL_THUMB_MEGS = 512;
const int BLOCK_ESTIMATE = 10240;
const int MAX_NAME = 127;

// The per-user application data folder, fetched by the first
// InitPreferences and made usable by each.
wxString homedir;
bool homedirFetched = false;

// The settings in the order they are written. Each new link goes to the
// front of the chain, and writing visits the chain from its far end.
struct PrefSetting {
    const char* name;
    DBHLKind kind;
    void* storage;
    int capacity; // values, or bytes of a string buffer
    DBHLWriter writer;
    DBHLReader reader;
};

const PrefSetting settings[] = {
    {"RecentCatalog", DBHLstring, gRecentCatalogs, PREF_RECENT_SIZE, nullptr, nullptr},
    {"ShadowCatalog", DBHLstring, gShadowCatalog, PREF_PATH_SIZE, nullptr, nullptr},
    {"ErrorLog", DBHLstring, gErrLogFile, PREF_PATH_SIZE, nullptr, nullptr},
    {"StartupOption", DBHLint, &gStartupOption, 1, nullptr, nullptr},
    {"DisplayExposureFlags", DBHLint, &PEMDefault, 1, nullptr, nullptr},
    {"MemoryCacheMegs", DBHLint, &Preferences::memoryCacheMegs, 1, nullptr, nullptr},
    {"ThumbnailCacheMegs", DBHLint, &Preferences::thumbCacheMegs, 1, nullptr, nullptr},
    {"ThumbnailCacheDirectory", DBHLstring, Preferences::thumbCacheDir, PREF_PATH_SIZE, nullptr,
     nullptr},
    {"MigrationPaths", DBHLopaque, &PFMigrations, BLOCK_ESTIMATE, writeMigrations,
     prefReadMigrations},
    {"CameraResponses", DBHLopaque, &gCamResponse, BLOCK_ESTIMATE, writeResponses,
     readResponses},
    {"RecentDirectory", DBHLstring, gRecentDirectory, PREF_PATH_SIZE, nullptr, nullptr},
};

const PrefSetting* findSetting(const char* name)
{
    for (const PrefSetting& s : settings)
        if (!std::strcmp(s.name, name))
            return &s;
    return nullptr;
}

DBHeaderLink* link(const char* name)
{
    return gPrefLink ? gPrefLink->FindVar(name) : nullptr;
}

void markSet(const char* name)
{
    DBHeaderLink* l = link(name);
    if (l && l->NValues() < 1)
        l->SetNValues(1);
}

bool wasRead(const char* name)
{
    DBHeaderLink* l = link(name);
    return l && l->NValues() > 0;
}

void putString(char* buf, const wxString& value)
{
    const wxCharBuffer mb = value.mb_str(wxConvLibc);
    std::snprintf(buf, PREF_PATH_SIZE, "%s", mb.data() ? mb.data() : "");
}

// Where the block readers are in the file, for their messages.
struct ReadPlace {
    const char* path = "";
    int line = 0;
};
ReadPlace place;

void reportSkipped(int line)
{
    dmessagef(DMCdata, __FILE__, __LINE__, "Skipped line %d of preferences file '%s'", line,
              place.path);
}

// Reads one line without its break; false at the end of input.
bool nextLine(std::istream* in, std::string& line)
{
    if (!std::getline(*in, line))
        return false;
    ++place.line;
    return true;
}

bool isBlank(const std::string& line)
{
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

void reportMissingBrace()
{
    dmessage(DMCdata, "Missing '}' in preferences file", __FILE__, __LINE__);
}

// One stored rule into the list; false when the line is not a rule.
bool addMigrationLine(const std::string& line, PFileMigration** list, int* count)
{
    std::istringstream one(line + "\n}");
    PFileMigration* rule = nullptr;
    const int r = readMigrations(&rule, &one);
    if (r > 0 && rule) {
        if (!*list) {
            *list = rule;
            rule = nullptr;
        } else {
            (*list)->AddMigration(rule->GetOldDir(), rule->GetNewDir());
        }
        ++*count;
    }
    delete rule;
    return r >= 0;
}

// Whether the settings writer gives v a form that reads back as v. It
// cannot for a bare word (nothing it would quote) with a vertical tab or
// form feed after its first character, which reading takes for a break
// between values.
bool readsBack(const char* v)
{
    if (!*v || std::strpbrk(v, "\"' \t\n\r"))
        return true;
    return !std::strpbrk(v + 1, "\v\f");
}

// Values that would not read back are dropped, so a save never changes
// what the next run reads.
void dropUnwritable(DBHeaderLink* l)
{
    for (int i = l->NValues() - 1; i >= 0; --i) {
        const char* v = l->GetSVal(i);
        if (v && !readsBack(v)) {
            dmessagef(DMCdata, __FILE__, __LINE__,
                      "Value of %s in preferences file cannot be written back: skipped",
                      l->GetName());
            l->DeleteSVal(i);
        }
    }
}

// A view of bytes as an input stream, without a copy.
class MemBuf : public std::streambuf {
public:
    MemBuf(const char* begin, const char* end)
    {
        char* b = const_cast<char*>(begin);
        setg(b, b, const_cast<char*>(end));
    }
    size_t Consumed() const { return static_cast<size_t>(gptr() - eback()); }
};

} // namespace

int prefReadMigrations(void* data, std::istream* in)
{
    PFileMigration** list = static_cast<PFileMigration**>(data);
    delete *list;
    *list = nullptr;
    int count = 0;
    bool capped = false;
    std::string line;
    while (nextLine(in, line)) {
        const size_t at = line.find_first_not_of(" \t\r");
        if (at == std::string::npos)
            continue;
        if (line[at] == '}')
            return count;
        if (count >= gMaxMigrations) {
            if (!capped)
                dmessagef(DMCdata, __FILE__, __LINE__,
                          "More than %d migration rules in preferences file '%s': the rest "
                          "are skipped", gMaxMigrations, place.path);
            capped = true;
            continue;
        }
        if (!addMigrationLine(line, list, &count))
            reportSkipped(place.line);
    }
    reportMissingBrace();
    return -1;
}

int writeResponses(void* data, std::ostream* out, int)
{
    const DBRecordList* list = static_cast<const DBRecordList*>(data);
    list->Write(out, '|');
    return list->GetSize();
}

// Reads the record on one line under the field-name line; false when the
// line holds no record.
static bool addResponseLine(DBRecordList* list, const std::string& names,
                            const std::string& line)
{
    std::istringstream one(names + "\n" + line + "\n");
    DBRecordList parsed(&CDBFInfo);
    char sep = 0;
    // A record with no field set is written as bare separators, which read
    // as no record at all.
    if (parsed.Read(&one, &sep) != 1 || parsed.GetSize() != 1 || parsed[0].GetNAssigned() == 0)
        return false;
    DBRecord& r = list->NewRecord();
    r = parsed[0];
    return true;
}

int readResponses(void* data, std::istream* in)
{
    DBRecordList* list = static_cast<DBRecordList*>(data);
    list->Init(&CDBFInfo);
    std::string names, line;
    while (nextLine(in, line)) {
        if (!line.empty() && line[0] == '}')
            return list->GetSize();
        if (isBlank(line))
            continue;
        if (names.empty())
            names = line;
        else if (!addResponseLine(list, names, line))
            reportSkipped(place.line);
    }
    reportMissingBrace();
    return -1;
}

DBHeaderLink* BuildPreferenceLinks()
{
    if (gPrefLink)
        return gPrefLink;
    for (const PrefSetting& s : settings) {
        switch (s.kind) {
        case DBHLint:
            gPrefLink = new DBHeaderLink(s.name, static_cast<int*>(s.storage), s.capacity, gPrefLink);
            break;
        case DBHLstring:
            gPrefLink = new DBHeaderLink(s.name, static_cast<char*>(s.storage), s.capacity, gPrefLink);
            break;
        default:
            gPrefLink = new DBHeaderLink(s.name, s.storage, s.writer, s.reader, s.capacity, gPrefLink);
            break;
        }
    }
    return gPrefLink;
}

void FreePreferences()
{
    delete gPrefLink;
    gPrefLink = nullptr;
    delete PFMigrations;
    PFMigrations = nullptr;
    gCamResponse.Init(nullptr);
    std::memset(gRecentCatalogs, 0, sizeof gRecentCatalogs);
    gShadowCatalog[0] = gErrLogFile[0] = gRecentDirectory[0] = gPrefFile[0] = '\0';
    Preferences::thumbCacheDir[0] = '\0';
    gStartupOption = 1;
    PEMDefault = PEMauto;
    Preferences::memoryCacheMegs = INITIAL_MEMORY_MEGS;
    Preferences::thumbCacheMegs = INITIAL_THUMB_MEGS;
    homedir.clear();
    homedirFetched = false;
}

namespace {

// The settings reader over the bytes of one file.
class PrefReader {
public:
    PrefReader(const char* text, size_t size) : data(text), end(text + size) {}
    int Read();
    // Settings read.
    int Known() const { return known; }
    // Whether reading ended at the closing line.
    bool Closed() const { return closed; }

private:
    const char* data;
    const char* end;
    const char* pos = nullptr;
    int line = 1;
    int skipped = 0;
    int known = 0;
    bool closed = false;

    const char* LineEnd(const char* from) const;
    void NextLine();
    void SkipFirstLine();
    bool ReadSetting(const char* at);
    const char* ParseName(const char* at, char* name);
    bool ReadKnown(DBHeaderLink* l, const char* value);
    void SkipUnknown(const char* value);
};

const char* PrefReader::LineEnd(const char* from) const
{
    const void* nl = std::memchr(from, '\n', static_cast<size_t>(end - from));
    return nl ? static_cast<const char*>(nl) : end;
}

void PrefReader::NextLine()
{
    const char* e = LineEnd(pos);
    pos = e < end ? e + 1 : end;
    ++line;
}

// Up to 128 characters through the newline, whatever they say.
void PrefReader::SkipFirstLine()
{
    const size_t n = static_cast<size_t>(end - data) < 128 ? static_cast<size_t>(end - data) : 128;
    const void* nl = std::memchr(data, '\n', n);
    pos = nl ? static_cast<const char*>(nl) + 1 : data + n;
    if (nl)
        line = 2;
}

int PrefReader::Read()
{
    SkipFirstLine();
    while (pos < end) {
        const char* at = pos;
        while (at < end && (*at == ' ' || *at == '\t' || *at == '\r'))
            ++at;
        if (at == end)
            break;
        if (*at == '\n' || *at == '#' || *at == '/') {
            NextLine();
            continue;
        }
        if (*at == '}') {
            closed = true;
            return skipped;
        }
        if (!ReadSetting(at)) {
            reportSkipped(line);
            ++skipped;
            NextLine();
        }
    }
    return skipped;
}

// The name into name and the start of the value; null (reported) when the
// line is no assignment.
const char* PrefReader::ParseName(const char* at, char* name)
{
    if (*at == '=') {
        dmessage(DMCdata, "Missing variable name in settings", __FILE__, __LINE__);
        return nullptr;
    }
    if (!std::isalpha(static_cast<unsigned char>(*at)) && *at != '_') {
        dmessagef(DMCdata, __FILE__, __LINE__, "Unexpected character ('%c') in settings", *at);
        return nullptr;
    }
    int n = 0;
    while (at < end && !std::isspace(static_cast<unsigned char>(*at)) && *at != '=') {
        if (n >= MAX_NAME) {
            dmessage(DMCparameter, "Variable name too long in settings", __FILE__, __LINE__);
            return nullptr;
        }
        name[n++] = *at++;
    }
    name[n] = '\0';
    while (at < end && (*at == ' ' || *at == '\t' || *at == '\r'))
        ++at;
    if (at == end || *at != '=') {
        dmessagef(DMCdata, __FILE__, __LINE__, "Missing '=' in assignment for %s", name);
        return nullptr;
    }
    ++at;
    while (at < end && (*at == ' ' || *at == '\t'))
        ++at;
    return at;
}

bool PrefReader::ReadSetting(const char* at)
{
    char name[MAX_NAME + 1];
    const char* value = ParseName(at, name);
    if (!value)
        return false;
    DBHeaderLink* l = gPrefLink->FindVar(name);
    if (l)
        return ReadKnown(l, value);
    dmessagef(DMCwarning, __FILE__, __LINE__, "Unrecognized variable: %s", name);
    SkipUnknown(value);
    return true;
}

// Reads the value into its storage, or puts storage and count back when
// the value is bad.
bool PrefReader::ReadKnown(DBHeaderLink* l, const char* value)
{
    const PrefSetting* s = findSetting(l->GetName());
    const size_t bytes = s->kind == DBHLint ? s->capacity * sizeof(int)
                         : s->kind == DBHLstring ? static_cast<size_t>(s->capacity) : 0;
    std::vector<char> saved(static_cast<const char*>(s->storage),
                            static_cast<const char*>(s->storage) + bytes);
    const int savedCount = l->NValues();
    MemBuf buf(value, end);
    std::istream in(&buf);
    place.line = line;
    if (l->ReadVal(&in) < 0) {
        if (bytes)
            std::memcpy(s->storage, saved.data(), bytes);
        l->SetNValues(savedCount);
        return false;
    }
    const char* after = value + buf.Consumed();
    for (const char* p = pos; p < after; ++p)
        line += *p == '\n';
    pos = after;
    if (s->kind == DBHLstring)
        dropUnwritable(l);
    ++known;
    return true;
}

// Skips an unknown value: its line, or a block up to its closing brace
// (counted, not recursed, so nesting costs nothing).
void PrefReader::SkipUnknown(const char* value)
{
    if (value >= end || *value != '{') {
        NextLine();
        return;
    }
    int depth = 0;
    for (const char* p = value; p < end; ++p) {
        if (*p == '\n') {
            ++line;
        } else if (*p == '{') {
            ++depth;
        } else if (*p == '}' && --depth == 0) {
            pos = p;
            NextLine();
            return;
        }
    }
    dmessage(DMCwarning, "Expected '}' in settings", __FILE__, __LINE__);
    pos = end;
}

} // namespace

namespace {

// The bytes up to the end of the last whole line. A last line without its
// line end was cut: its value may be cut too (half a path names another
// file). The closing line is kept, cut or not: it holds no value.
size_t wholeLines(const char* text, size_t size)
{
    size_t tail = size;
    while (tail > 0 && text[tail - 1] != '\n')
        --tail;
    size_t at = tail;
    while (at < size && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r'))
        ++at;
    return at == size || text[at] == '}' ? size : tail;
}

} // namespace

int ReadPreferenceText(const char* text, size_t size, const char* path, int* settings,
                       bool* whole)
{
    BuildPreferenceLinks();
    gPrefLink->Clear();
    place.path = path ? path : "";
    PrefReader reader(text, wholeLines(text, size));
    const int skipped = reader.Read();
    if (settings)
        *settings = reader.Known();
    if (whole)
        *whole = reader.Closed();
    else if (!reader.Closed())
        dmessage(DMCwarning, "Unexpected EOF in settings", __FILE__, __LINE__);
    return skipped;
}

std::string PreferenceText()
{
    BuildPreferenceLinks();
    if (DBHeaderLink* l = link("MigrationPaths")) {
        int n = 0;
        for (const PFileMigration* r = PFMigrations; r && n < gMaxMigrations; r = r->GetNext())
            ++n;
        l->SetNValues(n);
    }
    if (DBHeaderLink* l = link("CameraResponses"))
        l->SetNValues(gCamResponse.GetSize());
    std::ostringstream out;
    out << FIRST_LINE;
    gPrefLink->WriteVars(&out, 0);
    out << LAST_LINE;
    return out.str();
}

long PrefThumbLimitKB(int megs)
{
    return megs == 0 ? -1 : megs * 1024L;
}

unsigned long PrefMemoryBudget(int megs)
{
    return static_cast<unsigned long>(megs < 0 ? 0 : megs) * 1048576UL;
}

bool PrefPathFits(const char* path)
{
    return path && std::strlen(path) < PREF_PATH_SIZE;
}

bool PrefSameFile(const char* a, const char* b)
{
    struct stat sa, sb;
    if (!a || !b || !*a || !*b || stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void PrefMarkSet(const char* name)
{
    markSet(name);
}

// The toolkit's own file messages are kept out: failures here are reported
// (or deliberately not) as the preferences say.
void InitHomedir(wxString& dir)
{
    wxLogNull quiet;
    if (dir.empty()) {
        dir = wxFileName::GetHomeDir();
        return;
    }
    if (!wxFileName::DirExists(dir) || !wxFileName::IsDirWritable(dir)) {
        if (!wxFileName::Mkdir(dir, 0755, wxPATH_MKDIR_FULL) || !wxFileName::IsDirWritable(dir))
            dir = wxFileName::GetHomeDir();
    }
}

bool InitDir(wxString& dir, wxString& fallback)
{
    wxLogNull quiet;
    if (wxFileName::DirExists(dir))
        return true;
    if (wxFileName::Mkdir(dir, 0755, wxPATH_MKDIR_FULL) && wxFileName::IsDirWritable(dir))
        return true;
    if (fallback.empty())
        InitHomedir(fallback);
    dir = fallback;
    return false;
}

namespace {

// The reader's messages, held until it is known whether the file was a
// preferences file at all: garbage would say a line of nonsense for each
// of its lines, and alert with the first.
struct HeldMessage {
    int cls;
    std::string text;
    const char* file;
    int line;
};
std::vector<HeldMessage>* heldMessages = nullptr;

int holdMessage(int cls, const char* text, const char* file, int line)
{
    heldMessages->push_back({cls, text ? text : "", file, line});
    return ~0;
}

// How the preferences file was found at start-up.
enum PrefFound {
    FOUND_NO_PATH = -1,
    FOUND_NONE = 0,      // no file: a new one is written
    FOUND_READ = 1,
    FOUND_GARBAGE = 2,   // nothing but nonsense: kept aside, defaults used
    FOUND_CUT = 3,       // ends before its closing line: its whole lines used, kept aside
    FOUND_TOO_LARGE = 4, // kept aside, defaults used
    FOUND_UNREADABLE = 5 // cannot be read (permissions, not a file): left as it is
};

// What became of a file that could not be read whole. It is never written
// over: moved aside (aside names where), or, when it cannot be read at all
// or moved, left where it is and not saved over during this run.
struct FileFate {
    std::string aside;
    int error = 0; // why it could not be read, or moved
    bool inPlace = false;
};
FileFate fate;

// Moves the file to "<file>.damaged" (or "-2", "-3"... when taken).
std::string setAside(const char* path)
{
    std::string aside = std::string(path) + ".damaged";
    struct stat st;
    for (int n = 2; lstat(aside.c_str(), &st) == 0 && n < 1000; n++)
        aside = std::string(path) + ".damaged-" + std::to_string(n);
    if (std::rename(path, aside.c_str()) != 0) {
        fate.error = errno;
        return std::string();
    }
    SyncFolder(folderPart(path));
    return aside;
}

// Reads the text: FOUND_GARBAGE when it held nothing but nonsense, which is
// then not taken for settings (every setting keeps its initial value);
// FOUND_CUT when it ended before its closing line.
int readHeld(const char* text, size_t size)
{
    std::vector<HeldMessage> held;
    const DMessageCallHook passOn = dmessage_call;
    const int lastClass = dmessage_last_class;
    heldMessages = &held;
    dmessage_call = holdMessage;
    int settings = 0;
    bool whole = false;
    const int skipped = ReadPreferenceText(text, size, gPrefFile, &settings, &whole);
    dmessage_call = passOn;
    heldMessages = nullptr;
    dmessage_last_class = lastClass;
    // Nothing was taken from it: the settings keep their initial values.
    if (skipped > 0 && settings == 0)
        return FOUND_GARBAGE;
    for (const HeldMessage& m : held)
        dmessage((unsigned)m.cls, m.text.c_str(), m.file, (unsigned)m.line);
    const bool blank = std::find_if(text, text + size, [](char c) {
                           return !std::isspace(static_cast<unsigned char>(c));
                       }) == text + size;
    return whole || blank ? FOUND_READ : FOUND_CUT;
}

// Reads up to n bytes, going on after short reads; -1 when the system
// refuses.
ssize_t readUpTo(int fd, char* into, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, into + got, n - got);
        if (r == 0)
            break;
        if (r < 0 && errno != EINTR)
            return -1;
        got += r > 0 ? static_cast<size_t>(r) : 0;
    }
    return static_cast<ssize_t>(got);
}

int unreadable(int error)
{
    fate.error = error;
    fate.inPlace = true;
    return FOUND_UNREADABLE;
}

// The file's bytes into text. Opened without waiting, so that a pipe put
// in its place cannot hold start-up; only a regular file is read.
int readBytes(std::vector<char>* text)
{
    const int fd = open(gPrefFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FOUND_NONE : unreadable(errno);
    struct stat st;
    int found = FOUND_READ;
    if (fstat(fd, &st) != 0)
        found = unreadable(errno);
    else if (!S_ISREG(st.st_mode))
        found = unreadable(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    else if (st.st_size > PREF_MAX_FILE)
        found = FOUND_TOO_LARGE;
    if (found == FOUND_READ) {
        // One byte more than it holds: a file that grew is read no further.
        text->resize(static_cast<size_t>(st.st_size) + 1);
        const ssize_t n = readUpTo(fd, text->data(), text->size());
        if (n < 0)
            found = unreadable(errno);
        else
            text->resize(std::min(static_cast<size_t>(n), static_cast<size_t>(st.st_size)));
    }
    close(fd);
    return found;
}

// The file as found (PrefFound); a file that could not be read whole is
// moved aside, or left in place when it cannot be read at all.
int readPreferenceFile()
{
    fate = FileFate();
    if (!gPrefFile[0])
        return FOUND_NO_PATH;
    std::vector<char> text;
    int found = readBytes(&text);
    if (found == FOUND_READ)
        found = readHeld(text.data(), text.size());
    if (found == FOUND_GARBAGE || found == FOUND_CUT || found == FOUND_TOO_LARGE) {
        fate.aside = setAside(gPrefFile);
        fate.inPlace = fate.aside.empty();
    }
    return found;
}

void openLog(const wxString& base)
{
    wxString folder, name;
    if (!wasRead("ErrorLog") && !homedir.empty()) {
        folder = base + "/Logs";
        name = "Brevantoria.log";
    } else {
        const wxFileName log(wxString(gErrLogFile, wxConvLibc));
        folder = log.GetPath(wxPATH_GET_VOLUME);
        name = log.GetFullName();
    }
    if (!InitDir(folder, homedir))
        folder = wxFileName::GetTempDir();
    putString(gErrLogFile, wxFileName(folder, name).GetFullPath());
    if (gErrLogFile[0] && gMessager) {
        gMessager->Setup(wxString(gErrLogFile, wxConvLibc), false);
        markSet("ErrorLog");
    }
}

// What became of the file, the end of the sentence that reports it.
std::string fateText()
{
    if (!fate.aside.empty())
        return " is kept as '" + fate.aside + "'";
    if (fate.error)
        return std::string(", which could not be moved aside (") + std::strerror(fate.error) +
               "), is not written over";
    return " is not written over";
}

// Said once, in the log and in a box: with the log open, errors only reach
// the status line, and settings lost unseen would puzzle for the whole run.
void reportNotReadWhole(int status)
{
    const std::string file = std::string("'") + gPrefFile + "'";
    std::string text;
    if (status == FOUND_GARBAGE)
        text = "Cannot read preferences from " + file +
               ": default preferences are used, and the damaged file" + fateText();
    else if (status == FOUND_TOO_LARGE)
        text = "Cannot read preferences from " + file + ": it is larger than " +
               std::to_string(PREF_MAX_FILE >> 20) +
               " MB; default preferences are used, and the file" + fateText();
    else if (status == FOUND_CUT)
        text = "Preferences file " + file + " is cut short: the settings of its whole lines "
               "are used, the others take their defaults, and the file" + fateText();
    else
        text = "Cannot read preferences from " + file + " (" + std::strerror(fate.error) +
               "): default preferences are used for this run, and the file is left as it "
               "is and not written over";
    dmessage(status == FOUND_UNREADABLE ? DMCsystem : DMCdata, text.c_str(), __FILE__, __LINE__);
    postAlert(text.c_str());
}

void reportHowFound(int status)
{
    if (status >= FOUND_GARBAGE)
        reportNotReadWhole(status);
    else if (status == FOUND_READ)
        dmessagef(DMCinfo, __FILE__, __LINE__, "Read preferences from '%s'", gPrefFile);
    else if (status == FOUND_NONE)
        dmessagef(DMCinfo, __FILE__, __LINE__, "New preferences file '%s'", gPrefFile);
    else
        dmessage(DMCwarning, "No preferences file ($HOME set?)", __FILE__, __LINE__);
}

// A negative size from the file takes its initial value.
void checkMegs(int* megs, const char* name, int initial)
{
    if (*megs >= 0)
        return;
    dmessagef(DMCdata, __FILE__, __LINE__, "Negative %s (%d) in preferences file; using %d", name,
              *megs, initial);
    *megs = initial;
}

void deriveDefaults(const wxString& base)
{
    if (!wasRead("ShadowCatalog") && !homedir.empty()) {
        putString(gShadowCatalog, base + "/Caches/Brevantoria.qvc");
        markSet("ShadowCatalog");
    }
    if (!wasRead("ThumbnailCacheDirectory") && !homedir.empty()) {
        putString(Preferences::thumbCacheDir, base + "/Caches/BrevantoriaCache/");
        markSet("ThumbnailCacheDirectory");
    }
}

void setupThumbnailCache()
{
    const char* folder = nullptr;
    if (Preferences::thumbCacheDir[0]) {
        const wxString dir(Preferences::thumbCacheDir, wxConvFile);
        wxLogNull quiet;
        if (wxFileName::DirExists(dir) || wxFileName::Mkdir(dir, 0755, wxPATH_MKDIR_FULL))
            folder = Preferences::thumbCacheDir;
        else
            dmessagef(DMCwarning, __FILE__, __LINE__, "Cannot create thumbnail cache directory '%s'",
                      Preferences::thumbCacheDir);
    }
    if (gPrefThumbCacheHook)
        gPrefThumbCacheHook(folder, PrefThumbLimitKB(Preferences::thumbCacheMegs));
}

} // namespace

namespace {

// A save writes "<file>.new-XXXXXX" (mkstemp's six characters) and renames
// it over the file; a process killed in between leaves it behind.
const char kSaveSuffix[] = ".new-";

// Removes the temporary files of saves that never finished. Only at
// start-up: a save under way in another process loses its temporary and
// reports that it cannot write, its old file whole.
void removeUnfinishedSaves()
{
    const std::string path = gPrefFile;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return;
    const std::string folder = path.substr(0, slash);
    const std::string prefix = path.substr(slash + 1) + kSaveSuffix;
    DIR* d = opendir(folder.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        const std::string name = e->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            unlink((folder + "/" + name).c_str());
    }
    if (d)
        closedir(d);
}

} // namespace

void InitPreferences()
{
    if (!homedirFetched) {
        homedir = wxStandardPaths::Get().GetUserDataDir();
        homedirFetched = true;
    }
    const wxString base = wxFileName::DirName(homedir).GetPath();
    InitHomedir(homedir);
    if (gPrefLink)
        return;
    BuildPreferenceLinks();
    if (!gPrefFile[0] && !homedir.empty())
        putString(gPrefFile, base + "/Preferences/Brevantoria");
    const int status = readPreferenceFile();
    removeUnfinishedSaves();
    openLog(base);
    reportHowFound(status);
    checkMegs(&Preferences::memoryCacheMegs, "MemoryCacheMegs", INITIAL_MEMORY_MEGS);
    checkMegs(&Preferences::thumbCacheMegs, "ThumbnailCacheMegs", INITIAL_THUMB_MEGS);
    markSet("DisplayExposureFlags");
    markSet("MemoryCacheMegs");
    markSet("ThumbnailCacheMegs");
    markSet("StartupOption");
    deriveDefaults(base);
    setupThumbnailCache();
    CacheObject::tab.budget = PrefMemoryBudget(Preferences::memoryCacheMegs);
    markSet("RecentDirectory");
    if (gRecentDirectory[0] && gMainWindow)
        gMainWindow->set_path(wxString(gRecentDirectory, wxConvLibc));
}

namespace {

// err: the system's error of the step that failed (0: none known).
void reportCannotWrite(int err)
{
    dmessagef(DMCresource, __FILE__, __LINE__, "Cannot write preferences to file '%s': %s",
              gPrefFile, std::strerror(err ? err : EIO));
}

// Whether the file at path holds exactly text.
bool fileHolds(const char* path, const std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    std::string held(text.size() + 1, '\0');
    in.read(&held[0], (std::streamsize)held.size());
    return in.gcount() == (std::streamsize)text.size() && held.compare(0, text.size(), text) == 0;
}

// The file's permissions as fopen would give them.
void usualMode(int fd)
{
    fchmod(fd, bv_created_file_mode());
}

} // namespace

bool SavePreferences()
{
    if (!gPrefLink || !gPrefFile[0] || fate.inPlace)
        return false;
    const wxFileName file(wxString(gPrefFile, wxConvLibc));
    const wxString folder = file.GetPath();
    wxLogNull quiet;
    errno = 0;
    if (file.IsOk() && !folder.empty() && !wxFileName::DirExists(folder) &&
        !wxFileName::Mkdir(folder, 0755, wxPATH_MKDIR_FULL)) {
        reportCannotWrite(errno);
        return false;
    }
    const std::string text = PreferenceText();
    // Most quits change nothing: the file's sync would only make them wait.
    if (fileHolds(gPrefFile, text))
        return true;
    std::string temp = std::string(gPrefFile) + kSaveSuffix + "XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        reportCannotWrite(errno);
        return false;
    }
    usualMode(fd);
    // The first step's error is the reason: a full disk fails the write.
    int err = 0;
    const bool written = writeall(fd, text.data(), text.size()) && fsync(fd) == 0;
    if (!written)
        err = errno;
    if (close(fd) != 0 && !err)
        err = errno;
    if (!err && std::rename(temp.c_str(), gPrefFile) != 0)
        err = errno;
    if (err || !written) {
        unlink(temp.c_str());
        reportCannotWrite(err);
        return false;
    }
    // the rename reaches the disk with its folder, or a power cut could
    // bring the old file back; a failure costs only that
    SyncFolder(folderPart(gPrefFile));
    dmessagef(DMCinfo, __FILE__, __LINE__, "Wrote preferences to '%s'", gPrefFile);
    return true;
}
