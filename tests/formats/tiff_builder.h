// Builds small TIFF/EXIF directory blocks in memory for the tests.
#ifndef BV_TEST_TIFF_BUILDER_H
#define BV_TEST_TIFF_BUILDER_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Collects directories, entries and blobs, then lays them out as one TIFF block in the byte order
// chosen at construction. Most adding methods turn values into bytes with Put and store them
// through Raw; links and blobs are recorded by index, as their offsets are not known yet. Build
// first works out where each directory and blob will lie, then writes them in that same order, so
// its two passes must agree on every size. Entries are neither sorted nor checked, so their order
// is the caller's. WithExifSegment puts a finished block into a JPEG.
class TiffBuilder {
public:
    explicit TiffBuilder(bool littleEndian = true) : le(littleEndian) {}

    // Directories in the main chain come first; others are reached by tag.
    int AddIfd(bool chained = true)
    {
        ifds.push_back(Ifd{chained, {}});
        return (int)ifds.size() - 1;
    }

    // Takes bytes that are already in file order. count is stored as given and not compared with
    // them, so an entry can claim more or less than it holds. ifd must be a number returned by
    // AddIfd.
    void Raw(int ifd, uint16_t tag, uint16_t type, uint32_t count,
             const std::vector<uint8_t>& bytes)
    {
        ifds[ifd].entries.push_back(Entry{tag, type, count, bytes, -1, -1});
    }
    // Only the low 16 bits of each value are kept. Another type number can be given for values
    // that are also two bytes wide.
    void Shorts(int ifd, uint16_t tag, std::vector<uint32_t> v, uint16_t type = 3)
    {
        std::vector<uint8_t> b;
        for (uint32_t x : v)
            Put(b, x, 2);
        Raw(ifd, tag, type, (uint32_t)v.size(), b);
    }
    void Longs(int ifd, uint16_t tag, std::vector<uint32_t> v, uint16_t type = 4)
    {
        std::vector<uint8_t> b;
        for (uint32_t x : v)
            Put(b, x, 4);
        Raw(ifd, tag, type, (uint32_t)v.size(), b);
    }
    void Bytes(int ifd, uint16_t tag, std::vector<uint8_t> v, uint16_t type = 1)
    {
        Raw(ifd, tag, type, (uint32_t)v.size(), v);
    }
    void Ascii(int ifd, uint16_t tag, const std::string& s)
    {
        std::vector<uint8_t> b(s.begin(), s.end());
        // The terminating zero belongs to the value and is counted: "abc" has a count of 4 and
        // still fits inside the entry.
        b.push_back(0);
        Raw(ifd, tag, 2, (uint32_t)b.size(), b);
    }
    // Pairs of numerator and denominator.
    void Rationals(int ifd, uint16_t tag, std::vector<uint32_t> nd, uint16_t type = 5)
    {
        std::vector<uint8_t> b;
        for (uint32_t x : nd)
            Put(b, x, 4);
        // The count is in pairs, so {1, 50} is one value of 8 bytes, which Build stores out of
        // line.
        Raw(ifd, tag, type, (uint32_t)(nd.size() / 2), b);
    }
    void Double(int ifd, uint16_t tag, double d)
    {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        std::vector<uint8_t> b;
        // Put handles at most 32 bits, so the double goes in as two halves, and the byte order
        // decides which half comes first.
        if (le) {
            Put(b, (uint32_t)bits, 4);
            Put(b, (uint32_t)(bits >> 32), 4);
        } else {
            Put(b, (uint32_t)(bits >> 32), 4);
            Put(b, (uint32_t)bits, 4);
        }
        Raw(ifd, tag, 12, 1, b);
    }
    // An entry holding the offset of another directory: LONG (4), IFD (13)
    // or IFD8 (18, eight bytes, so stored out of line).
    void Link(int ifd, uint16_t tag, int target, uint16_t type = 4)
    {
        // The eight bytes only reserve space, so that Build's first pass counts them; the second
        // pass knows them by their size and writes the real offset instead.
        std::vector<uint8_t> room(type == 18 ? 8 : 0);
        ifds[ifd].entries.push_back(Entry{tag, type, 1, room, target, -1});
    }
    // A LONG entry holding the offset of a blob stored after the directories.
    void BlobOffset(int ifd, uint16_t tag, const std::vector<uint8_t>& blob)
    {
        blobs.push_back(blob);
        ifds[ifd].entries.push_back(Entry{tag, 4, 1, {}, -1, (int)blobs.size() - 1});
    }

    std::vector<uint8_t> Build() const
    {
        // First pass: offsets of directories, their data and the blobs.
        std::vector<uint32_t> at(ifds.size());
        // The header takes 8 bytes: two order marks, the number 42 in two bytes and the offset of
        // the first directory.
        uint32_t pos = 8;
        for (size_t i = 0; i < ifds.size(); ++i) {
            at[i] = pos;
            // Two bytes for the number of entries, 12 for each entry and 4 for the next
            // directory's offset: three entries make 42.
            pos += 2 + 12 * (uint32_t)ifds[i].entries.size() + 4;
            for (const Entry& e : ifds[i].entries)
                if (e.bytes.size() > 4)
                    pos += (uint32_t)((e.bytes.size() + 1) & ~1u);
        }
        std::vector<uint32_t> blobAt(blobs.size());
        for (size_t i = 0; i < blobs.size(); ++i) {
            blobAt[i] = pos;
            pos += (uint32_t)blobs[i].size();
        }
        std::vector<uint8_t> out;
        out.push_back(le ? 'I' : 'M');
        out.push_back(le ? 'I' : 'M');
        Put(out, 42, 2);
        // Points at the first directory added, whether chained or not, or is 0 when there is none.
        Put(out, ifds.empty() ? 0 : at[0], 4);
        for (size_t i = 0; i < ifds.size(); ++i) {
            const Ifd& d = ifds[i];
            Put(out, (uint32_t)d.entries.size(), 2);
            // Out-of-line values start right after this directory's last field. The current length
            // of extra gives the place of the next one.
            uint32_t data = at[i] + 2 + 12 * (uint32_t)d.entries.size() + 4;
            std::vector<uint8_t> extra;
            for (const Entry& e : d.entries) {
                Put(out, e.tag, 2);
                Put(out, e.type, 2);
                Put(out, e.count, 4);
                if (e.link >= 0 && e.bytes.size() == 8) {
                    Put(out, data + (uint32_t)extra.size(), 4);
                    // The offset fits in 32 bits, so the upper half is zero: it comes second in
                    // little-endian order and first in big-endian.
                    Put(extra, le ? at[e.link] : 0, 4);
                    Put(extra, le ? 0 : at[e.link], 4);
                } else if (e.link >= 0) {
                    Put(out, at[e.link], 4);
                } else if (e.blob >= 0) {
                    Put(out, blobAt[e.blob], 4);
                } else if (e.bytes.size() <= 4) {
                    // Short values are left-aligned in the four-byte field in both byte orders: a
                    // big-endian SHORT of 1 becomes 00 01 00 00.
                    std::vector<uint8_t> v = e.bytes;
                    v.resize(4, 0);
                    out.insert(out.end(), v.begin(), v.end());
                } else {
                    Put(out, data + (uint32_t)extra.size(), 4);
                    extra.insert(extra.end(), e.bytes.begin(), e.bytes.end());
                    if (extra.size() & 1)
                        extra.push_back(0);
                }
            }
            // Links past unchained directories: if the first and third are chained and the second
            // is not, the first points at the third. Unchained directories and the last chained
            // one end with 0.
            uint32_t next = 0;
            if (d.chained)
                for (size_t j = i + 1; j < ifds.size(); ++j)
                    if (ifds[j].chained) {
                        next = at[j];
                        break;
                    }
            Put(out, next, 4);
            out.insert(out.end(), extra.begin(), extra.end());
        }
        for (const std::vector<uint8_t>& b : blobs)
            out.insert(out.end(), b.begin(), b.end());
        return out;
    }

    // Appends the low n bytes of v, with n at most 4: 0x1234 in two bytes gives 34 12
    // little-endian and 12 34 big-endian.
    void Put(std::vector<uint8_t>& b, uint32_t v, int n) const
    {
        for (int i = 0; i < n; ++i) {
            int shift = le ? 8 * i : 8 * (n - 1 - i);
            b.push_back((uint8_t)(v >> shift));
        }
    }

private:
    struct Entry {
        uint16_t tag, type;
        uint32_t count;
        std::vector<uint8_t> bytes;
        // Indices into ifds and blobs, with -1 for none. Build tests link first.
        int link, blob;
    };
    struct Ifd {
        bool chained;
        std::vector<Entry> entries;
    };
    bool le;
    std::vector<Ifd> ifds;
    std::vector<std::vector<uint8_t>> blobs;
};

// A JPEG file's bytes with an APP1 segment holding the EXIF block put
// right after the start of image, as cameras place it.
inline std::string WithExifSegment(std::string jpeg, const std::vector<uint8_t>& exif)
{
    std::string app1 = "\xff\xe1";
    // The segment length counts its own two bytes and the six of the Exif mark, but not the
    // marker. It has 16 bits, high byte first, so the block may hold at most 65527 bytes.
    const size_t n = exif.size() + 8;
    app1 += (char)(n >> 8);
    app1 += (char)(n & 255);
    app1.append("Exif\0\0", 6);
    app1.append(exif.begin(), exif.end());
    // Past the two-byte start of image marker; a shorter string would make insert throw.
    jpeg.insert(2, app1);
    return jpeg;
}

#endif
