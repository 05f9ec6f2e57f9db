// fuzz-link: bv_db
// Settings text: scan a block of variables of every kind from arbitrary
// bytes, write what was read and scan that again.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "dbhlink.h"
#include "dmessage.h"

namespace {

struct Lines {
    int n = 0;
};

int write_lines(void* obj, std::ostream* out, int depth)
{
    Lines* l = static_cast<Lines*>(obj);
    for (int i = 0; i < l->n && i < 4; ++i) {
        TabIn(out, depth);
        *out << "line " << i << '\n';
    }
    return l->n;
}

// Reads lines up to the one that closes the block.
int read_lines(void* obj, std::istream* in)
{
    Lines* l = static_cast<Lines*>(obj);
    std::string line;
    while (std::getline(*in, line)) {
        size_t k = line.find_first_not_of(" \t");
        if (k != std::string::npos && line[k] == '}')
            return l->n;
        if (line.size() > 4096)
            return -1;
        ++l->n;
    }
    return -1;
}

struct Block {
    int ints[4] = {};
    float floats[3] = {};
    char text[40] = {};
    char list[300] = {};
    Lines lines;
    DBHeaderLink* chain;
    Block()
    {
        chain = new DBHeaderLink("Count", ints, 4);
        chain = new DBHeaderLink("Gain", floats, 3, chain);
        chain = new DBHeaderLink("Software", text, sizeof text, chain);
        chain = new DBHeaderLink("Recent", list, sizeof list, chain);
        chain = new DBHeaderLink("Rules", &lines, write_lines, read_lines, 1000, chain);
    }
    ~Block() { delete chain; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Only the assert class may end the run: file content must never reach it.
    for (int c = DMCmemory; c < DMCnclasses; ++c)
        dmessage_class_flags[c] = 0;
    Block first;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    first.chain->ScanVars(&in);
    for (DBHeaderLink* l = first.chain; l; l = l->Next())
        for (int i = 0; i < l->NValues(); ++i)
            if (!l->GetSVal(i))
                break;
    std::ostringstream out;
    first.chain->WriteVars(&out, 1);
    Block second;
    std::istringstream again(out.str() + "}\n");
    second.chain->ScanVars(&again);
    second.chain->FindVar("Recent")->DeleteSVal(-1);
    second.chain->FindVar("Recent")->InsertSVal("inserted", 0);
    return 0;
}
