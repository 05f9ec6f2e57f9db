// fuzz-link: bv_db
// A database header attached on arbitrary bytes; a header that attaches is
// changed, synced and attached again from what was written.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "dbheader.h"
#include "dmessage.h"
#include "fuzz_db_util.h"

// Attaches the input twice, first read-only and then writable, and aborts if an attached header's
// sort order names a field it lacks; only the writable pass goes on to add a field and sync.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = fuzzutil::abortOnAssert;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (int read_only = 0; read_only < 2; read_only++) {
        std::stringstream file(bytes, std::ios::in | std::ios::out | std::ios::binary);
        DBHeader h;
        const int n = h.Attach(&file, read_only != 0);
        if (n <= 0)
            continue;
        const int nfields = h.GetNFields();
        const int* key = h.SortOrder().Array();
        for (int k = 0; k < DB_MAXSORT; k++) {
            if (key[k] == 0)
                break;
            // Keys count from 1 because 0 ends the list, and a negative key names the same field
            // as its positive: 3 and -3 both give field 2.
            const int field = key[k] > 0 ? key[k] - 1 : ~key[k];
            if (field < 0 || field >= nfields)
                std::abort();
        }
        // The slot past the last key must be 0 too, so that a full list still ends.
        if (key[DB_MAXSORT] != 0)
            std::abort();
        if (read_only)
            continue;
        h.Field("FuzzAdded", DBDTstring, "added by the fuzzer");
        if (!h.Sync())
            continue;
        std::stringstream again(file.str(), std::ios::in | std::ios::out | std::ios::binary);
        DBHeader back;
        back.Attach(&again, true);
    }
    return 0;
}
