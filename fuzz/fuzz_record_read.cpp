// fuzz-link: bv_db
// Record text from arbitrary bytes: into a typed table and into the table
// of its own name line; what was read is written and must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "dbase.h"
#include "dmessage.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Typed : DBFieldInfo {
    Typed()
    {
        Field("File", DBDTstring, nullptr, DBF_HASHKEY);
        Field("NBytes", DBDTint, nullptr, DBF_HASHKEY);
        Field("Lat", DBDTfloat);
        Field("Keyword", DBDTstring, nullptr, DBF_ARRAY);
        Field("Crop", DBDTint, nullptr, DBF_ARRAY);
        Field("Any", DBDTunknown, nullptr, DBF_ARRAY);
    }
};

void round_trip(const DBRecordList& list, char sep)
{
    std::ostringstream out;
    list.Write(&out, sep);
    DBRecordList again(list.GetFieldInfo());
    std::istringstream in(out.str());
    char s = sep;
    int nonempty = 0;
    for (int i = 0; i < list.GetSize(); i++)
        nonempty += list[i].GetNAssigned() > 0;
    check(again.Read(&in, &s) == nonempty);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (int c = DMCmemory; c < DMCnclasses; ++c)
        dmessage_class_flags[c] = 0;
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const Typed typed;
    if (data[0] & 1) {
        // Columns given: every line is a record.
        DBRecordList list(&typed);
        DBFieldInfo cols(typed);
        std::istringstream in(text);
        char sep = '\t';
        list.Read(&in, &sep, &cols);
        round_trip(list, '\t');
    } else {
        DBRecordList list(&typed);
        std::istringstream in(text);
        char sep = 0;
        if (list.Read(&in, &sep) > 0)
            round_trip(list, sep);
        // Single lines into one record, as a clipboard reader would.
        std::istringstream lines(text);
        DBRecord r(&typed);
        for (int i = 0; i < 64 && r.Read(&lines, '\t') >= 0; i++)
            r.HashIndex();
    }
    return 0;
}
