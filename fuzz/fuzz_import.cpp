// fuzz-link: bv_gui_exchange
// Bytes from outside imported as the import command reads a file after
// its chooser: as record text (".txt") and as a catalog (".qvc").
//
// Input: the first byte chooses the kind (even: text, odd: catalog); the
// rest is the file.
//
// Must hold: no crash, overflow or unbounded allocation; a failed import
// leaves the display as it was; what was read exports and, imported
// again, gives the same records (the second export equals the first).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "dmessage.h"
#include "filechecks.h"
#include "fuzz_db_util.h"
#include "pmainw.h"
#include "recordexchange.h"

namespace {

using fuzzutil::Check;

std::string gDir;

int Quiet(int cls, const char*, const char*, int)
{
    if (cls == DMCassert)
        std::abort();
    return DMFkeep;
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Write(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), (std::streamsize)size);
    return out.good();
}

void Setup()
{
    gDir = fuzzutil::ScratchDir("fuzzimport");
    gMain = new PMainWindow;
    // No display: a missing file is given up on, as a cancelled chooser.
    gImageChooser = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (!gMain)
        Setup();
    dmessage_call = Quiet;
    const bool catalog = data[0] & 1;
    const std::string in = gDir + (catalog ? "/in.qvc" : "/in.txt");
    Check(Write(in, data + 1, size - 1));
    // A known display before, to see that a failure keeps it.
    PContextState* state = gMain->context();
    gMain->catalog()->Clear(nullptr);
    state->SetSource("/before");
    state->Display().NewRecord().SetField(0, "before.jpg");
    if (!importRecords(in.c_str())) {
        Check(state->Display().GetSize() == 1);
        Check(std::string(state->GetSource()) == "/before");
        return 0;
    }
    state->SelectNone();
    const std::string first = gDir + "/first.txt", second = gDir + "/second.txt";
    const int n = saveRecords(wxString(first), nullptr);
    if (n <= 0)
        return 0;
    Check(importRecords(first.c_str()));
    state->SelectNone();
    Check(saveRecords(wxString(second), nullptr) == n);
    Check(Slurp(first) == Slurp(second));
    unlink(first.c_str());
    unlink(second.c_str());
    return 0;
}
