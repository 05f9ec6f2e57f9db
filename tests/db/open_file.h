// A database file opened through a file stream, as the programs open one:
// the stream, its header and the paged record file, closed in that order.
#ifndef BV_TEST_OPEN_FILE_H
#define BV_TEST_OPEN_FILE_H

#include <fstream>
#include <memory>
#include <string>

#include "dbaccess.h"

// Header and Access: DBHeader with DBAccess, or the catalog's PDBHeader
// with PDBAccess.
template <class Header, class Access>
struct OpenFileOf {
    std::unique_ptr<std::fstream> file;
    std::unique_ptr<Header> header;
    std::unique_ptr<Access> db;

    // Creates a missing file; false when it does not open as a database
    // (read-write unless read_only).
    bool open(const std::string& path, bool read_only = false)
    {
        close();
        if (!std::ifstream(path).good())
            std::ofstream(path, std::ios::binary);
        const std::ios::openmode mode =
            read_only ? std::ios::in | std::ios::binary
                      : std::ios::in | std::ios::out | std::ios::binary;
        file.reset(new std::fstream(path, mode));
        header.reset(new Header);
        db.reset(new Access(header.get(), file.get(), read_only));
        return db->Ready() && db->ReadOnly() == read_only;
    }
    bool close()
    {
        const bool ok = db ? db->Close() : true;
        db.reset();
        header.reset();
        file.reset();
        return ok;
    }
};

using OpenFile = OpenFileOf<DBHeader, DBAccess>;

#endif
