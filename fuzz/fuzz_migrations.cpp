// fuzz-link: bv_pipeline
// Migration rules from arbitrary preferences text: read, written and read
// again to the same rules, then matched and applied to the rules' own
// folders and to paths near the 1023-byte limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_db_util.h"
#include "picache.h"

namespace {

// Reads rules from the input text and, when the count lies between 1 and gMaxMigrations, writes
// them out, reads them again and aborts if the two lists differ. Lists are compared through
// describe, which puts a NUL after each folder so that shifted boundaries cannot look equal.
// Whatever rules were read are then matched against their own folders, and long paths are migrated
// into guarded buffers.
std::string describe(const PFileMigration* r)
{
    std::string s;
    for (; r; r = r->GetNext())
        s.append(r->GetOldDir()).append(1, '\0').append(r->GetNewDir()).append(1, '\0');
    return s;
}

// Migrate into a buffer with guard bytes after its size; they must stay.
void migrateGuarded(const PFileMigration* r, const std::string& path, int size)
{
    std::vector<char> buf((size_t)size + 16, '\x5a');
    // A successful result must end inside the buffer, so with size 1 only an empty string passes.
    if (r->Migrate(buf.data(), size, path.c_str()) && std::strlen(buf.data()) >= (size_t)size)
        std::abort();
    for (size_t i = size; i < buf.size(); i++)
        if (buf[i] != '\x5a')
            std::abort();
}

void exercise(PFileMigration* head, const std::string& tail)
{
    for (PFileMigration* r = head; r; r = r->GetNext()) {
        const std::string od = r->GetOldDir(), nd = r->GetNewDir();
        // Only a null result fails, since another rule of the list may be the one that matches.
        if (head->Match(od.c_str()) == nullptr)
            std::abort();
        head->Match((od + "/" + tail).c_str(), (nd + "/" + tail).c_str());
        std::string longPath = od + "/" + tail;
        // Reaching at least 1030 bytes lets the cuts below, up to 1025, have their full length.
        while (longPath.size() < 1030)
            longPath += "/abcdefghij";
        for (int len : {1020, 1022, 1023, 1024, 1025}) {
            const std::string p = longPath.substr(0, len);
            head->Match(p.c_str());
            for (int size : {1, 64, 1023, 1024})
                migrateGuarded(r, p, size);
            char a[PFM_PATHLEN], b[PFM_PATHLEN];
            PFileMigration::GetChange(a, b, p.c_str(), (nd + "/" + tail).c_str());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dmessage_call = fuzzutil::abortOnAssert;
    dmessage_class_flags[DMCdata] = dmessage_class_flags[DMCinfo] = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text((const char*)data, size);
    std::istringstream in(text);
    PFileMigration* rules = nullptr;
    const int n = readMigrations(&rules, &in);
    if (n > 0 && n <= gMaxMigrations) {
        std::ostringstream out;
        const std::string before = describe(rules);
        writeMigrations(&rules, &out, 1);
        std::istringstream again(out.str() + "}\n");
        PFileMigration* copy = nullptr;
        if (readMigrations(&copy, &again) < 0 || describe(copy) != before)
            std::abort();
        delete copy;
    }
    // Goes by the pointer and not by n, so rules left behind by a read outside that range are
    // still exercised and freed.
    if (rules)
        exercise(rules, text.substr(0, 40));
    delete rules;
    return 0;
}
