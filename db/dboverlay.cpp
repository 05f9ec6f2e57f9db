/*
 * Reads come from one 64 KiB window of the merged image, which underflow refills through Fill as
 * the reader runs off its end. Fill lays the journal's entries over the file's bytes, so neither
 * file is changed. Seeking only moves bufStart and empties the window, leaving the next read to
 * load it. Open has to succeed first, as it sets the length that bounds both.
 */
#include "dboverlay.h"

#include <algorithm>
#include <cstring>

enum { OVERLAY_BUFSIZE = 65536 };

DBOverlayBuf::DBOverlayBuf() : fileLength(0), length(0), bufStart(0), buf(OVERLAY_BUFSIZE)
{
    setg(buf.data(), buf.data(), buf.data());
}

void DBOverlayBuf::Close()
{
    // The journal uses the file's descriptor without owning it, so it lets go before the file
    // closes.
    journal.Unbind();
    file.close();
    file.clear();
    fileLength = length = bufStart = 0;
    setg(buf.data(), buf.data(), buf.data());
}

bool DBOverlayBuf::Open(const char* path)
{
    Close();
    file.open(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return false;
    file.seekg(0, std::ios::end);
    fileLength = (long)file.tellg();
    if (fileLength < 0 || !journal.Bind(&file) || journal.Load(fileLength) != DBJvalid) {
        Close();
        return false;
    }
    length = fileLength;
    // Entries may reach past the file's end: with 1000 bytes on disk and an entry at 900 of 300
    // bytes, length becomes 1200.
    for (const DBJournalEntry& e : journal.Entries())
        length = std::max(length, e.offset + (long)e.length);
    return true;
}

// n bytes from at: the file's (zeros past its end), then the journal's.
void DBOverlayBuf::Fill(long at, size_t n)
{
    char* out = buf.data();
    std::memset(out, 0, n);
    if (at < fileLength) {
        // A short read earlier leaves failbit set, and seekg would then fail.
        file.clear();
        file.seekg(at);
        file.read(out, (std::streamsize)std::min((long)n, fileLength - at));
    }
    const long end = at + (long)n;
    for (const DBJournalEntry& e : journal.Entries()) {
        // For a window 100 to 200 and an entry 150 to 400, 50 bytes land at out + 50.
        const long from = std::max(at, e.offset);
        const long to = std::min(end, e.offset + (long)e.length);
        if (from < to)
            std::memcpy(out + (from - at), e.data + (from - e.offset), (size_t)(to - from));
    }
}

DBOverlayBuf::int_type DBOverlayBuf::underflow()
{
    const long at = bufStart + (long)(gptr() - eback());
    if (at >= length)
        return traits_type::eof();
    const size_t n = (size_t)std::min((long)buf.size(), length - at);
    Fill(at, n);
    bufStart = at;
    setg(buf.data(), buf.data(), buf.data() + n);
    return traits_type::to_int_type(buf[0]);
}

DBOverlayBuf::pos_type DBOverlayBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                              std::ios_base::openmode which)
{
    if (!(which & std::ios_base::in))
        return pos_type(off_type(-1));
    long base = 0;
    if (dir == std::ios_base::cur)
        base = bufStart + (long)(gptr() - eback());
    else if (dir == std::ios_base::end)
        base = length;
    const long at = base + (long)off;
    // Standing exactly at length is allowed; the next read there gives eof.
    if (at < 0 || at > length)
        return pos_type(off_type(-1));
    bufStart = at;
    setg(buf.data(), buf.data(), buf.data());
    return pos_type(at);
}

DBOverlayBuf::pos_type DBOverlayBuf::seekpos(pos_type pos, std::ios_base::openmode which)
{
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

bool DBOverlayStream::Open(const char* path)
{
    clear();
    return overlay.Open(path);
}
