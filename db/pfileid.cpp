/*
 * Identifies files by length plus a sampled content hash, and builds and splits their paths.
 * PhashFile takes both values from one open descriptor. PcontentsKey packs such a pair into 64
 * bits, and PcontentsOf does the same with the values stored in a record, so a file on disk and a
 * record can be compared by key. PcurrentFile supplies the path that a record stands for.
 */
#include "pfileid.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dbase.h"
#include "pstrings.h"
#include "quorvex.h"

namespace {

// Both constants shape the hash kept in catalogs: with other values, stored hashes would no longer
// match their files.
const int HASH_BLOCK = 15872;
const int HASH_BLOCKS = 5;
const int64_t HASH_WHOLE = int64_t(HASH_BLOCK) * HASH_BLOCKS; // 79360

// Reads up to n bytes at pos; the count read, or -1 on an error.
ssize_t read_at(int fd, unsigned char* buf, size_t n, off_t pos)
{
    // Loops over partial reads, so a count below n means end of file; content_hash relies on that.
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, buf + got, n - got, pos + off_t(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += size_t(r);
    }
    return ssize_t(got);
}

// Five blocks spread evenly over the file (all of it up to 79360 bytes).
int content_hash(int fd, int64_t length)
{
    unsigned char buf[HASH_BLOCK];
    // The + 1 rounds the gap up so that the last block reaches the file's end. For 100000 bytes
    // the gap is 5161, blocks start 21033 apart, and the fifth, at 84132, reads the last 15868
    // bytes.
    const int64_t skip = length > HASH_WHOLE ? (length - HASH_WHOLE) / 4 + 1 : 0;
    uint64_t h = 0;
    off_t pos = 0;
    for (int k = 0; k < HASH_BLOCKS; ++k) {
        ssize_t n = read_at(fd, buf, HASH_BLOCK, pos);
        if (n < 0)
            return 0; // unreadable contents hash to 0
        if (n == 0)
            break;
        h ^= memhash(buf, size_t(n), 31);
        if (n < HASH_BLOCK)
            break;
        pos += n + (k < HASH_BLOCKS - 1 ? skip : 0);
    }
    return int(h);
}

// The text of value 0 of field name in the record, or null.
const char* first_text(const DBRecord& record, const char* name)
{
    const DBField* f = record.GetField(record.GetFieldInfo()->GetID(name));
    const char* text = nullptr;
    return f && f->Get(&text, 1) == 1 ? text : nullptr;
}

} // namespace

bool PhashFile(int* hash, int* length, const char* path)
{
    if (!path)
        return false;
    // Non-blocking, so that a FIFO or device named by a record cannot hang us.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    // The full length spaces the blocks; only the reported one wraps at 32 bits.
    const int64_t len = st.st_size;
    if (length)
        *length = int(uint32_t(uint64_t(len)));
    if (hash)
        *hash = content_hash(fd, len);
    close(fd);
    return true;
}

char* PcurrentFile(char* buffer, int size, const DBRecord& record)
{
    if (!buffer || size <= 0 || record.GetNFields() <= 0)
        return nullptr;
    size_t used = 0;
    if (const char* dir = first_text(record, "Location")) {
        // A cut-off path would name some other file: refuse it.
        used = strlen(dir) + 1;
        // used counts the directory and its slash; the extra 1 is for the terminator.
        if (used + 1 > size_t(size))
            return nullptr;
        memcpy(buffer, dir, used - 1);
        buffer[used - 1] = '/';
    }
    // Without a Location, used is 0 and the path is the bare file name.
    char* name = buffer + used;
    *name = '\0';
    const char* file = first_text(record, "File");
    if (!file || used + strlen(file) + 1 > size_t(size))
        return nullptr;
    memcpy(name, file, strlen(file) + 1);
    return name;
}

const char* PgetFilename(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

char* PgetFilename(char* path) { return const_cast<char*>(PgetFilename(static_cast<const char*>(path))); }

const char* PgetSuffix(const char* path)
{
    if (!path)
        return "NO FILE";
    const char* name = PgetFilename(path);
    const char* dot = strrchr(name, '.');
    // ".profile" and "photo." have no suffix; "a.tar.gz" gives "gz".
    if (!dot || dot == name || !dot[1])
        return nullptr;
    return dot + 1;
}

char* PgetSuffix(char* path)
{
    static char nofile[] = "NO FILE";
    if (!path)
        return nofile;
    return const_cast<char*>(PgetSuffix(static_cast<const char*>(path)));
}

uint64_t PcontentsKey(int length, int hash)
{
    // Going through uint32_t keeps a negative hash from sign-extending over the length half.
    return (uint64_t)(uint32_t)length << 32 | (uint32_t)hash;
}

bool PcontentsOf(const DBRecord& record, uint64_t* key)
{
    const DBField& n = PDBgetField(record, PDBFnbytes);
    const DBField& h = PDBgetField(record, PDBFhashval);
    if (n.GetNV() == 0 || h.GetNV() == 0)
        return false;
    *key = PcontentsKey(n.GetInt(0), h.GetInt(0));
    return true;
}
