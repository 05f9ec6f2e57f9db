/*
 * Reads record text or a catalog file into the main window's display, and writes displayed records
 * or the whole catalog out as tab-separated text. An import checks and opens the file first, then
 * replaces the display, marks the source as external, clears the album name and has the records'
 * files checked. An export command makes sure there is something to write, then hands saveRecords
 * or saveCatalog to the save chooser. Both writers go through WriteReplacing, which reports
 * failures to the user and returns -1 for them.
 */
#include "recordexchange.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dbaccess.h"
#include "bvcompat.h"
#include "dmessage.h"
#include "filechecks.h"
#include "filedialogs.h"
#include "lumicorder.h"
#include "pdbase.h"
#include "pfileid.h"
#include "pmainw.h"
#include "safewrite.h"

namespace {

std::string Bytes(const wxString& path)
{
    const wxCharBuffer mb = path.mb_str();
    // The buffer can hold a null pointer, from which a std::string must not be built.
    return mb.data() ? std::string(mb.data()) : std::string();
}

bool IsCatalogPath(const std::string& path)
{
    const char* suffix = PgetSuffix(path.c_str());
    return suffix && strcasecmp(suffix, "qvc") == 0;
}

// The mode a file written in place of path gets: that of the file it
// replaces, else what a new file would get.
mode_t ModeFor(const std::string& path)
{
    struct stat st;
    // Keeps the permission bits and drops the file type: 0100640 & 07777 = 0640.
    if (stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    return bv_created_file_mode();
}

// Writes path through write into a temporary file beside it (the
// exporters' kind, which a later export removes when its writer died) and
// renames that over path when complete. -1 with the message given when it
// fails.
int WriteReplacing(const std::string& path, const std::function<bool(std::ostream*)>& write)
{
    const mode_t mode = ModeFor(path);
    // Set once the temporary file exists, which lets the failure below be told as "cannot open" or
    // as "error writing".
    bool opened = false;
    const bool ok = writeThroughTemp(path, [&](const char* temp) {
        opened = true;
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        bool written = out.is_open() && write(&out);
        // Buffered data may reach the disk only at the flush or the close, so the stream is tested
        // after each. A full disk can show up there although write itself returned true.
        out.flush();
        written = written && !out.fail();
        out.close();
        // The mode is set before the rename, so the file already has it when it appears under its
        // final name.
        return written && !out.fail() && chmod(temp, mode) == 0;
    });
    if (!opened) {
        dmessagef(DMCresource, __FILE__, __LINE__, "Cannot open file '%s' for writing",
                  path.c_str());
        return -1;
    }
    if (!ok) {
        dmessagef(DMCsystem, __FILE__, __LINE__, "Error writing file '%s'", path.c_str());
        return -1;
    }
    return 1;
}

// Said instead of asking for a file that would hold nothing.
bool nothingToExport(const char* why)
{
    if (gMain)
        gMain->ShowMessage(why, false);
    return false;
}

// A catalog file attached read-only: its header and records are read,
// nothing beside it is made and the file is not written.
bool ReadCatalog(std::fstream* file)
{
    PDBHeader header;
    DBAccess db(&header, file, true);
    // Tested before LoadingRecords, so a catalog that is not ready does not disturb what is
    // displayed.
    if (!db.Ready())
        return false;
    gMain->LoadingRecords(&header);
    DBRecordList& shown = gMain->context()->Display();
    const long total = db.TotalRecords();
    // The list is first sized for the catalog's total, then cut to the number GetRecords returns.
    // If it cannot reach the full size, the display is left empty.
    if (total > 0 && shown.Resize((int)total) == (int)total)
        shown.Resize(db.GetRecords(shown.Array(), (int)total, 0));
    else
        shown.Resize(0);
    db.Close();
    return true;
}

void ReadText(std::istream* in)
{
    gMain->LoadingRecords(nullptr);
    char separator = '\0';
    gMain->context()->Display().Read(in, &separator);
    selectRecordsForUpdate(gMain->context());
}

} // namespace

bool importRecords(const char* path)
{
    if (!gMain)
        return false;
    wxString chosen;
    if (!path) {
        if (!openDialog(chosen, "Text File or Catalog", FT_RECORDS))
            return false;
    } else {
        chosen = wxString(path, wxConvLibc);
    }
    // A path given by the caller is used byte for byte, without a trip through wxString that could
    // change a name the locale cannot express.
    const std::string file = path ? std::string(path) : Bytes(chosen);
    // Opening a FIFO or a device would block the window or never end.
    struct stat st;
    // A failing stat is let through on purpose: the open below then fails and gives the message
    // for a missing file.
    if (stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        dmessagef(DMCresource, __FILE__, __LINE__, "Cannot read '%s': not a regular file",
                  file.c_str());
        return false;
    }
    const bool catalog = IsCatalogPath(file);
    // A catalog is opened in binary mode but without std::ios::out, so nothing can be written to
    // it through this stream.
    std::fstream in(file, catalog ? std::ios::in | std::ios::binary : std::ios::in);
    if (!in.is_open()) {
        dmessagef(DMCresource, __FILE__, __LINE__, "Cannot open file '%s' for reading",
                  file.c_str());
        return false;
    }
    if (catalog) {
        // By the time either reader has succeeded the display holds the new records, so the steps
        // below apply to a text file and a catalog alike.
        if (!ReadCatalog(&in))
            return false;
    } else {
        ReadText(&in);
    }
    const int read = gMain->context()->Display().GetSize();
    gMain->context()->SetSource("*EX");
    gMain->album()[0] = '\0';
    // The first argument is true for record text and false for a catalog, whose stored image facts
    // are kept.
    checkRecordFiles(!catalog, gMain->catalog());
    gMain->LoadedRecords(0);
    if (read > 0)
        dmessagef(DMCinfo, __FILE__, __LINE__, "Read %d records from '%s'", read, file.c_str());
    return true;
}

int saveRecords(const wxString& path, void* data)
{
    // data comes untyped and is cast without a check, so a caller must pass exactly a
    // PContextState pointer here and a PContext pointer to saveCatalog.
    PContextState* state = data ? static_cast<PContextState*>(data)
                                : gMain ? gMain->context() : nullptr;
    if (!state || state->Display().GetSize() == 0)
        return 0;
    const DBRecordList& shown = state->Display();
    std::vector<int> chosen;
    // NextSelected moves i to the next selected index at or after it, and i++ steps past that one.
    // The indexes are gathered before the file is made, which also gives the count to return.
    for (int i = 0; state->NextSelected(&i); i++)
        chosen.push_back(i);
    if (chosen.empty())
        for (int i = 0; i < shown.GetSize(); i++)
            chosen.push_back(i);
    const std::string file = Bytes(path);
    const int done = WriteReplacing(file, [&](std::ostream* out) {
        if (const DBFieldInfo* table = shown.GetFieldInfo())
            table->DBFieldID::Write(out, '\t');
        for (int i : chosen)
            shown[i].Write(out, '\t');
        // Failed writes are not looked for here; they stay recorded in the stream, which
        // WriteReplacing tests.
        return true;
    });
    if (done < 0)
        return -1;
    dmessagef(DMCinfo, __FILE__, __LINE__, "Records written to '%s'", file.c_str());
    if (gMain)
        gMain->EchoAction("Saved", (int)chosen.size());
    return (int)chosen.size();
}

int saveCatalog(const wxString& path, void* data)
{
    PContext* ctx = data ? static_cast<PContext*>(data) : gMain ? gMain->catalog() : nullptr;
    if (!ctx || !ctx->Ready())
        return 0;
    // Counted before writing, since the message and the return value both use it.
    const long count = ctx->GetDB()->TotalRecords();
    if (count <= 0)
        return 0;
    const std::string file = Bytes(path);
    const int done = WriteReplacing(file, [ctx](std::ostream* out) {
        ctx->GetDB()->WriteSorted(out, '\t');
        return true;
    });
    if (done < 0)
        return -1;
    dmessagef(DMCinfo, __FILE__, __LINE__, "Saved catalog to '%s' (%d records)", file.c_str(),
              (int)count);
    if (gMain)
        gMain->EchoAction("Saved", (int)count);
    return (int)count;
}

bool exportRecordsCmd()
{
    // The same emptiness test as in saveRecords, made earlier so that the user is told before
    // having to choose a file name.
    if (!gMain || gMain->context()->Display().GetSize() == 0)
        return nothingToExport("No records to export: the grid is empty");
    return saveDialog(saveRecords, nullptr, "Tab-separated Fields", FT_TEXT) > 0;
}

bool exportCatalogCmd()
{
    PContext* ctx = gMain ? gMain->catalog() : nullptr;
    if (!ctx || !ctx->Ready())
        return nothingToExport("No catalog records to export: no catalog is open");
    // An open catalog without records gets its own message, apart from the case of no open
    // catalog.
    if (ctx->GetDB()->TotalRecords() <= 0)
        return nothingToExport("No catalog records to export: the catalog is empty");
    return saveDialog(saveCatalog, nullptr, "Tab-separated Fields", FT_TEXT) > 0;
}
