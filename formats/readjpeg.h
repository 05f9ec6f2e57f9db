// JPEG and JPEG-HDR reader for the reader registry: 8-bit pixels through
// libjpeg (with DCT scaling and the statistical float inverse DCT), float
// HDR pixels through the JPEG-HDR decompressor, EXIF metadata, thumbnail
// and a quality estimate.
#ifndef BV_READJPEG_H
#define BV_READJPEG_H

#include <cstddef>
#include <fstream>

#include "imgreader.h"
#include "jpegbands.h"
#include "jpeghdr.h"
#include "jpegprefault.h"
#include "jstreamsrc.h"

enum JPEGReaderState {
    JRSclosed = 0,
    JRScreated = 1,
    JRSheader = 2,
    JRSdecoding = 3,
    JRSfailed = 4
};

struct JPEGReader : _ImgReader {
    int state;
    std::ifstream* stream;
    jpeghdr_decompress_struct dinfo;
    struct jpeg_error_mgr jerr;
    uchar* scanline8;
    float* scanlineF;
    uchar* spare; // where rows past the picture's end go
    uchar* inkRow; // a CMYK row libjpeg gives, turned into RGB by the reader
    bool inkAsRGB;
    FramePrefault prefault;
    JpegRowBands* rowbands; // rows decoded ahead on workers, if any

    JPEGReader();
    ~JPEGReader();
    JPEGReader(const JPEGReader&) = delete;
    JPEGReader& operator=(const JPEGReader&) = delete;

    bool Open(const char* path);
    bool Close();
    bool JPreset();
    bool DetermineCS();
    bool JPsetRec(_ImgReadBuf* buf);
    bool JPstart(bool hdr);
    bool JPnextScanline(uchar* dst8, float* dstF);
    bool ReadRec(_ImgReadBuf* buf);
    bool GetInfo(_ImgInfo* info);
    bool GetThumbnail(_ImgStruct* img);
    void DiagnoseError();
    bool HasHDR() const { return cs.dtype == IDTfloat; }
    bool ReadingHDR() const { return scanlineF != nullptr; }
    void JumpSet(jumper_struct* target) { dinfo.cinfo.client_data = target; }
    bool IsOpen() const { return state != JRSclosed; }

private:
    int ScaleDenom() const { return static_cast<int>(dinfo.cinfo.scale_denom); }
    _ImgColorSpace DeliveredCS() const;
    bool ReadRows(_ImgReadBuf* buf);
    bool TakesCS(const _ImgReadBuf* buf) const;
    bool KeepsBuffer(const _ImgReadBuf* buf) const;
    bool RawGreyFits(const _ImgReadBuf* buf);
    bool ReadRawGrey(uchar* dst, int rows);
    bool BandsFit(const _ImgReadBuf* buf);
    bool ReadBands(_ImgReadBuf* buf);
    bool RowBandsFit(const _ImgReadBuf* buf) const;
    bool StartRowBands(_ImgReadBuf* buf);
    int TakeRowBands(_ImgReadBuf* buf);
    bool LeaveRowBands(bool resume);
    unsigned char* FileBytes(size_t* size);
};

extern const IRInterface IRInterfaceJPEG;

_ImgReader* JRopen(const char* path);
void JRclose(_ImgReader* reader);
// Returns 2 (truncated file) when the file ended before its last row: the
// caller's buffer then holds the rows read, grey below the cut.
int JRreadRec(_ImgReader* reader, _ImgReadBuf* buf);
int JRgetInfo(_ImgReader* reader, _ImgInfo* info);
int JRgetThumbnail(_ImgReader* reader, _ImgStruct* img);
// Estimated quality (libjpeg's 0..100 scale) from the luminance table; -1
// without one.
int JRgetQuality(j_decompress_ptr cinfo);

bool getExif(const uchar* data, unsigned length, _ImgInfo* info);
bool getJFIF(const uchar* data, unsigned length, _ImgInfo* info);

#endif
