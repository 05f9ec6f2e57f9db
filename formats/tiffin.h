// Reader of TIFF image file directories (also the layout of EXIF blocks):
// walks directories and fetches typed tag values, never decodes pixels.
// Classic TIFF and BigTIFF (8-byte offsets and counts, 20-byte entries).
// Every failure is a false, 0, -1 or NULL result; nothing is reported.
#ifndef BV_TIFFIN_H
#define BV_TIFFIN_H

#include <cstdint>
#include <istream>

// TIFF 6.0 value type codes (0 asks for "any type" in GetData).
enum TIFFdatatype {
    TDTany = 0,
    TDTbyte = 1,
    TDTascii = 2,
    TDTshort = 3,
    TDTlong = 4,
    TDTrational = 5,
    TDTsbyte = 6,
    TDTundefined = 7,
    TDTsshort = 8,
    TDTslong = 9,
    TDTsrational = 10,
    TDTfloat = 11,
    TDTdouble = 12,
    // Directory offsets, legal since the TIFF technical notes; only
    // GetOffset reads them.
    TDTifd = 13,
    TDTlong8 = 16,
    TDTslong8 = 17,
    TDTifd8 = 18
};

// Bytes per value, by type code 0 to 12.
extern const short TIFFbytes_comp[13];

// Size of the in-memory float form of a real type (4 or 8), else 0.
int getRealSize(int type);

// Strips leading and trailing blanks, turns control and non-ASCII bytes
// into '?', and moves the text to the start; true when not empty.
bool cleanString(char* text);

class TIFFin {
public:
    std::istream* stream;
    int state;          // 0 lent, 1 ready, 2 new, 3 at entry, 4 inside entry
    long dataSize;
    bool littleEndian;
    bool big;           // BigTIFF: 8-byte offsets and counts
    long ifdEntries;    // offset of the selected directory's first entry
    int ifdCount;
    int entryIndex;
    long lastBytes;     // bytes written by the last GetData (no ASCII zero)

    static bool nativeLE;

    TIFFin();
    TIFFin(const char* data, int len);
    ~TIFFin();
    TIFFin(const TIFFin&) = delete;
    TIFFin& operator=(const TIFFin&) = delete;

    bool OpenFile(const char* path);
    bool UseBuffer(const char* data, int len);
    void Close();
    bool Ready() const { return stream != nullptr && state != 0; }

    bool SetIFD(unsigned n);
    bool SeekIFD(unsigned long offset);

    int FirstTag();
    int NextTag();
    bool FindTag(int tag);

    int64_t GetInteger(int tag = 0);
    double GetReal(int tag = 0);
    // Up to n numbers of the current entry, each read as GetReal reads it.
    // Returns how many were read; 0 on failure or when one of them is a
    // rational with a zero denominator (a value the writer left undefined).
    int GetReals(double* dst, int n);
    // The first value of the current entry as its numerator and
    // denominator when the entry is a RATIONAL; otherwise false, and the
    // entry stays current for another Get.
    bool GetRational(uint32_t* num, uint32_t* den);
    // The first value of the current entry when its type is an integer
    // one (BYTE, SHORT, LONG, IFD, LONG8, IFD8 and the signed kinds, the
    // signed ones sign-extended): writers store a value in any type that
    // holds it. False for other types, a value the file does not hold and
    // a LONG8 or IFD8 beyond 63 bits.
    bool GetWhole(int64_t* v);
    // The current entry, or tag's entry when tag is not 0, as the offset
    // of a directory: a LONG, SLONG, IFD, LONG8, SLONG8 or IFD8 value from
    // 0 to 2^32 - 1. False when absent, of another type, or out of range.
    bool GetOffset(uint32_t* offset, int tag = 0);
    // Copies up to n values of the current entry; maxBytes, when not
    // negative, also bounds the bytes written (the ASCII zero included).
    int GetData(void* dst, TIFFdatatype type, int n, int size = 0,
                long maxBytes = -1);
    // One value of the tag (a text for ASCII) into dst of dstSize bytes.
    bool GetTagValue(int tag, void* dst, TIFFdatatype type, long dstSize);

    std::istream* GrabStream(unsigned long offset);
    void ReleaseStream(std::istream* s);

private:
    bool check();
    uint32_t getWord(int n);
    uint64_t getWord8();
    // An offset or count as the file's kind stores it (4 or 8 bytes).
    uint64_t getOffset() { return big ? getWord8() : getWord(4); }
    int slotBytes() const { return big ? 8 : 4; }
    long entryBytes() const { return big ? 20 : 12; }
    bool seek(long pos);
    bool selectAt(unsigned long offset);
    bool readTypeCount(int& type, uint32_t& count);
    bool seekOffset(uint64_t offset);
    bool toValue(int type, uint32_t count);
    bool readNumber(int type, double* v);
    bool copyValues(void* dst, int s, int n, int size);
    void skipInline(int s, int n);
};

#endif
