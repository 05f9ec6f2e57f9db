// TIFF reader: each directory is one frame, delivered strip by strip or
// tile by tile in the file's encoding, or tone-mapped to 8 bits for 16-bit,
// float and LogLuv data. Errors stay in the reader record.
#ifndef BV_READTIFF_H
#define BV_READTIFF_H

#include <cstdint>

#include <tiffio.h>

#include "imgreader.h"
#include "tiffin.h"

struct TMstruct;
typedef int16_t TMBrightness;

// Growable scratch buffers of the tone-mapped conversion.
struct TIFFtmScratch {
    int count = 0;              // capacity in pixels
    unsigned long elemSize = 0; // bytes per pixel of data
    TMBrightness* bright = nullptr;
    uint8_t* data = nullptr;

    bool IncreaseSize(int n, unsigned long elem);
    void Free();
};

struct TIFFReader : _ImgReader {
    char descText[64];
    TIFF* tif;
    uint16_t spp;
    uint16_t bps;
    uint16_t compression;
    uint32_t recWidth;
    uint32_t recHeight;
    TIFFin exifIn;
    uint8_t* recBuf;
    float tmPrims[8];
    double dispRange;
    double dispMax;
    bool humanVision;
    TMstruct* tms;
    TIFFtmScratch tmBuf;
    float s2nits;
    bool (TIFFReader::*readFunc)();
    bool (TIFFReader::*fillFunc)(_ImgReadBuf* req);
    // Set-up details kept beside the record layout above.
    uint16_t photometric;
    uint16_t planar;
    uint64_t recBufSize;
    int logFormat; // libtiff's current SGILOG delivery, -1 for other data
    bool (TIFFReader::*baseRead)(); // the record reader of the layout

    explicit TIFFReader(const char* path);
    ~TIFFReader();
    TIFFReader(const TIFFReader&) = delete;
    TIFFReader& operator=(const TIFFReader&) = delete;

    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return tif != nullptr; }
    bool Init();
    bool SeekFrame(int n, int mode);
    void SetPosition(int x, int y);
    bool GetInfo(_ImgInfo* info);
    double GetS2Nits();
    bool GetThumbnail(_ImgStruct* img);
    bool ReadRec(_ImgReadBuf* req);

    bool ReadStrip();
    bool ReadStripSeparate();
    bool ReadTile();
    bool ReadTileSeparate();
    bool ReadLuv32AsXYZ();
    bool FillCopy(_ImgReadBuf* req);

    // Tone-mapped conversion.
    void ToneMapping(double range, double max, int human);
    bool SetConversion(const _ImgColorSpace* reqcs);
    bool SetShortConversion(const _ImgColorSpace* reqcs);
    bool SetLogConversion(const _ImgColorSpace* reqcs);
    bool FillRGB24fromRGB96(_ImgReadBuf* req);
    bool FillY8fromGry32(_ImgReadBuf* req);
    bool FillRGB24fromRGB48(_ImgReadBuf* req);
    bool FillY8fromGry16(_ImgReadBuf* req);
    bool FillRGB24fromLuv24(_ImgReadBuf* req);
    bool FillRGB24fromLuv32(_ImgReadBuf* req);
    bool FillY8fromL16(_ImgReadBuf* req);

private:
    bool setError(int code, const char* text);
    bool readError();
    bool checkPhotometric();
    bool checkSamples();
    const char* samplesRefusal(char* text, size_t size, int samples, int colours);
    void describe();
    bool setupRecords();
    bool allocRecBuf(uint64_t size);
    void advanceRow();
    void advanceColumn();
    void interleave(int plane, uint32_t rows);
    void copyRecord(const _ImgRect& r, _ImgReadBuf* req, int pixelBytes);
    bool setLogFormat(int fmt);
    bool restoreNative();
    void discardToneMapping();
    // Shared by the three set-ups and the fills of the conversion.
    enum ConvKind { CVfloat, CVshort, CVlog };
    bool setupMapping(const _ImgColorSpace* reqcs, ConvKind kind);
    int brightConv() const;
    bool selectFill();
    bool histogramPass(int conv);
    int convertBrightness(int conv, TMBrightness* ls, uint8_t* chroma, const uint8_t* raw,
                          int n);
    bool fillMapped(_ImgReadBuf* req, int conv);
};

extern "C" {
// NULL when the file is not a TIFF file (or cannot be read); a reader with
// its error code and reason set when it is one that cannot be read.
_ImgReader* TRopen(const char* path);
int TRseekFrame(_ImgReader* reader, int n, ImgSeekMode mode);
int TRgetInfo(_ImgReader* reader, _ImgInfo* info);
int TRgetThumbnail(_ImgReader* reader, _ImgStruct* img);
void TRtoneMapping(_ImgReader* reader, double range, double max, int human);
int TRreadRec(_ImgReader* reader, _ImgReadBuf* req);
void TRclose(_ImgReader* reader);
}

#endif
