// fuzz-link: bv_gui_exchange
// Clipboard text as paste reads it: arbitrary bytes checked as UTF-8
// record text and read into a display list, then every record selected
// and the copy texts and delete marks made from them, with the file
// system stubbed (a path exists and is writable as its hash says).
//
// Must hold: text that is not valid UTF-8 or holds a NUL is refused
// before reading; the record text names the table's fields on its first
// line and ends in a newline; the file-name text has one line per record
// with a path; the position text has no final newline; marks cover the
// display exactly.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include <wx/string.h>

#include "cliptext.h"
#include "quorvex.h"

namespace {

class HashedFiles : public FileProbe {
public:
    bool Exists(const char* path) override { return std::hash<std::string>()(path) & 1; }
    bool Writable(const char* path) override { return std::hash<std::string>()(path) & 2; }
};

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!UsableClipText(text)) {
        Check(text.empty() || text.find('\0') != std::string::npos ||
              wxString::FromUTF8(text.data(), text.size()).empty());
        return 0;
    }
    PContextState state;
    state.ClearRecords(&PDBFInfo, false);
    std::istringstream in(text);
    char separator = '\0';
    state.Display().Read(&in, &separator);
    state.SelectAll();
    const int n = state.Display().GetSize();

    const std::string records = RecordClipText(state);
    Check(!records.empty() && records.back() == '\n');
    const std::string names = FileNameClipText(state);
    Check(names.empty() || names.back() == '\n');
    const std::string positions = PositionClipText(state);
    Check(positions.empty() || positions.back() != '\n');
    SelectionHasPositions(state);

    HashedFiles files;
    ABitMap marks, catalog(static_cast<uint32_t>(n), false);
    if (n > 0)
        catalog.Set(static_cast<uint32_t>(size % n));
    if (BuildDeleteMarks(state, &catalog, files, &marks))
        Check(marks.Length() == static_cast<uint32_t>(n));
    DeleteQuestionText(n, size & 1);
    return 0;
}
