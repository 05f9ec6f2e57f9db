// A database file read as its journal would leave it: the journal's
// images laid over the file's bytes in memory, for reading a file whose
// interrupted sync cannot be finished now (a full disk). Nothing is
// written, to the file or the journal.
#ifndef BV_DBOVERLAY_H
#define BV_DBOVERLAY_H

#include <fstream>
#include <istream>
#include <memory>
#include <streambuf>
#include <vector>

#include "dbjournal.h"

class DBOverlayBuf : public std::streambuf {
public:
    DBOverlayBuf();
    // False when the file cannot be read or its journal holds no
    // complete sync.
    bool Open(const char* path);
    void Close();
    long Length() const { return length; }

protected:
    int_type underflow() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    void Fill(long at, size_t n);

    std::fstream file;
    DBJournal journal;  // holds the images the entries point into
    long fileLength;
    long length;        // the file's as the journal leaves it
    long bufStart;      // file position of the get area's first byte
    std::vector<char> buf;
};

// An iostream over a DBOverlayBuf: what a database header attaches to,
// read-only.
class DBOverlayStream : public std::iostream {
public:
    DBOverlayStream() : std::iostream(&overlay) {}
    bool Open(const char* path);
    void Close() { overlay.Close(); }

private:
    DBOverlayBuf overlay;
};

#endif
