// fuzz-link: bv_db
// Arbitrary record text read into an empty database, which is then synced,
// written back as text and walked.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "dbaccess.h"
#include "dmessage.h"
#include "fuzz_db_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = fuzzutil::abortOnAssert;
    std::stringstream file(std::ios::in | std::ios::out | std::ios::binary);
    DBHeader h;
    DBAccess db(&h, &file, false);
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    char separator = 0;
    DBFieldInfo table;
    // The catalog defines the fields that text brings before adding it.
    if (table.Read(&text, &separator) <= 0)
        return 0;
    for (int i = 0; i < table.GetNFields(); i++)
        h.Field(table.GetName(i), DBDTunknown, "from text", DBF_ARRAY);
    db.Read(&text, &separator, &table);
    h.Sync();  // a memory stream cannot seek past its end: header first
    db.Sync();
    std::ostringstream out;
    db.Write(&out, separator ? separator : '\t');
    db.PrintStats(&out);
    db.TotalRecords();
    db.Close();
    return 0;
}
