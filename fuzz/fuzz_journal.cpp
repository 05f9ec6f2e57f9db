// fuzz-link: bv_db
// Database journals of arbitrary bytes: parsed against a few file lengths,
// then found beside a small database file that is opened for writing, so
// that a journal judged complete is replayed into it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "dbaccess.h"
#include "dbjournal.h"
#include "dmessage.h"

namespace {

void remove_files();

const std::string& base()
{
    static const std::string b = "/tmp/fuzz_journal_" + std::to_string(getpid()) + ".qvc";
    static const bool cleaned = std::atexit(remove_files) == 0;
    (void)cleaned;
    return b;
}

void remove_files()
{
    std::remove(base().c_str());
    std::remove((base() + ".journal").c_str());
}

// A database of one block, made once; every input starts from its bytes.
const std::string& original()
{
    static std::string bytes;
    if (bytes.empty()) {
        std::remove(base().c_str());
        std::ofstream(base(), std::ios::binary);
        {
            std::fstream f(base(), std::ios::in | std::ios::out | std::ios::binary);
            DBHeader h;
            DBAccess db(&h, &f, false);
            h.Field("File", DBDTstring, "File name", DBF_HASHKEY);
            DBRecord r(&h);
            r.SetField(0, "/a.jpg");
            db.AddRecord(r);
            db.Close();
        }
        std::ifstream in(base(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = [](int, const char*, const char*, int) { return 0xff; };
    const std::string& db = original();
    std::vector<DBJournalEntry> entries;
    int header_size = 0;
    const char* problem = nullptr;
    for (long length : {0L, (long)db.size(), 1L << 40})
        DBJournalParse(data, size, length, &entries, &header_size, &problem);

    std::ofstream(base(), std::ios::binary | std::ios::trunc).write(db.data(), (long)db.size());
    const std::string journal = base() + ".journal";
    std::ofstream(journal, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), (long)size);
    {
        std::fstream f(base(), std::ios::in | std::ios::out | std::ios::binary);
        DBHeader h;
        DBAccess access(&h, &f, false);
        access.TotalRecords();
        access.Close();
    }
    std::remove(journal.c_str());
    return 0;
}
