// fuzz-link: bv_gui_main
// Record text from arbitrary bytes shown as the list view's cells (every
// field, as the automatic modes and the groups pick them) and as the Info
// dialog's texts (values alone, joined, as edit text and back).
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "celltext.h"
#include "dbase.h"
#include "dmessage.h"
#include "fuzz_db_util.h"
#include "infotext.h"
#include "listcolumns.h"
#include "quorvex.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

namespace {

void ShowRecord(const DBRecord& r)
{
    std::vector<char> text(8192);
    for (int f = 0; f < PDBFInfo.GetNFields(); ++f) {
        text[0] = '\0';
        if (r.FormatField(f, text.data(), static_cast<int>(text.size())) && text[0]) {
            const wxString cell = CellText(text.data(), LIST_CELL_BYTES);
            if (cell.utf8_str().length() > 4 * LIST_CELL_BYTES)
                std::abort();
        }
        for (int k : {-1, 0, 1, 40}) {
            const std::string shown = FieldText(r, f, k);
            CellText(shown.c_str(), 8191);
            EditText(shown);
        }
        for (const std::string& v : Values(r, f))
            StoredBytes(EditText(v));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = fuzzutil::abortOnAssert;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CellText(bytes.c_str(), LIST_CELL_BYTES);
    std::istringstream in(bytes);
    DBRecordList display(&PDBFInfo);
    for (int n = 0; n < 8 && in; ++n) {
        DBRecord& r = display.NewRecord();
        if (r.Read(&in, '\t') < 0)
            break;
        ShowRecord(r);
    }
    for (int mode : {int(LIST_MODE_DEFAULT), int(LIST_MODE_SHOW_ALL), 15}) {
        ListColumns columns;
        columns.SetDisplayFields(mode);
        columns.Choose(display);
    }
    return 0;
}
