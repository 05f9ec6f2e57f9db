// fuzz-link: bv_db
// Field-name lines of record text and the field table block of database
// headers, read from arbitrary bytes, written and read again.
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

void names_round_trip(const std::string& text, char given)
{
    std::istringstream in(text);
    DBFieldInfo t;
    char sep = given;
    int n = t.Read(&in, &sep);
    check(n == t.GetNFields() || n == -1);
    if (n <= 0)
        return;
    std::ostringstream out;
    t.Write(&out, sep);
    std::istringstream again(out.str());
    DBFieldID u;
    char sep2 = sep;
    check(u.Read(&again, &sep2) == n);
    for (int i = 0; i < n; i++)
        check(u.GetID(t.GetName(i)) == i);
}

void table_round_trip(const std::string& text)
{
    std::istringstream in(text);
    DBFieldInfo t;
    int n = t.ReadInfo(&in);
    if (n < 0)
        return;
    for (int k = 0; t.SortOrder().GetSort(k) >= 0; k++)
        check(t.SortOrder().GetSort(k) < n);
    std::stringstream out;
    check(t.WriteInfo(&out, 1) == n);
    out << "}\n";
    DBFieldInfo u;
    check(u.ReadInfo(&out) == n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Only the assert class may end the run: text must never reach it.
    for (int c = DMCmemory; c < DMCnclasses; ++c)
        dmessage_class_flags[c] = 0;
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        names_round_trip(text, '\0');
        break;
    case 1:
        names_round_trip(text, '\t');
        break;
    case 2:
        names_round_trip(text, ';');
        break;
    default:
        table_round_trip(text);
    }
    return 0;
}
