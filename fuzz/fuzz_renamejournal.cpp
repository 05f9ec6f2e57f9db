// fuzz-link: bv_app
// The rename journal's reader over arbitrary bytes: every entry it hands
// on is a rename within one folder of two bare names, no path over 1023
// bytes, and the entries written again read back the same and clean.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_db_util.h"
#include "prename.h"
#include "prename_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = fuzzutil::abortOnAssert;
    std::vector<RenamePair> pairs;
    std::string problem;
    const bool clean =
        parseRenameJournal(reinterpret_cast<const char*>(data), size, &pairs, &problem);
    fuzzutil::Check(clean == problem.empty());
    for (const RenamePair& p : pairs)
        fuzzutil::Check(renamePairUsable(p) && p.from.size() <= REN_PATHMAX &&
                        p.to.size() <= REN_PATHMAX && p.from[0] == '/');
    const std::string again = kRenameJournalHead + renameJournalEntries(pairs);
    std::vector<RenamePair> back;
    fuzzutil::Check(parseRenameJournal(again.data(), again.size(), &back, nullptr));
    fuzzutil::Check(back.size() == pairs.size());
    for (size_t k = 0; k < back.size(); k++)
        fuzzutil::Check(back[k].from == pairs[k].from && back[k].to == pairs[k].to);
    return 0;
}
