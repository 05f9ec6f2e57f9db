// OpenEXR reader: RGBA scanline files through the library's RGBA interface,
// as float images in the file's colour space or tone-mapped 8-bit pixels.
#ifndef BV_READEXR_H
#define BV_READEXR_H

#include <ImfRgbaFile.h>

#include <memory>

#include "colormat.h"
#include "imgreader.h"
#include "tonemap.h"

// Growable buffers for tone mapping.
struct MyTMbuf {
    int capacity = 0;
    bool grey = false;
    TMBrightness* bright = nullptr;
    float* values = nullptr;

    MyTMbuf() = default;
    MyTMbuf(const MyTMbuf&) = delete;
    MyTMbuf& operator=(const MyTMbuf&) = delete;
    ~MyTMbuf() { Free(); }
    bool IncreaseSize(int n, bool grey);
    void Free();
};

class ExrReader : public _ImgReader {
public:
    explicit ExrReader(const char* path);
    ~ExrReader();
    ExrReader(const ExrReader&) = delete;
    ExrReader& operator=(const ExrReader&) = delete;

    void ToneMapping(double displayRange, double displayMax, int human);
    bool ReadRec(_ImgReadBuf* rb);
    bool GetInfo(_ImgInfo* info);

private:
    bool ReadStrip();
    bool FloatSpan(float* out, int x, int y, int n, int step);
    bool FillFloat(float* out, const _ImgReadBuf* rb);
    bool FillRGB96(_ImgReadBuf* rb);
    bool FillY32(_ImgReadBuf* rb);
    bool FillA32(_ImgReadBuf* rb);
    bool FillRGB24(_ImgReadBuf* rb);
    bool FillY8(_ImgReadBuf* rb);
    bool FillTone8(_ImgReadBuf* rb, bool grey);
    bool SetConversion(const _ImgColorSpace* cs);
    bool PrepareToneMap(const _ImgColorSpace* cs);
    bool FillHistogram();
    bool ToneMapError();
    void SetFrameBuffer(int firstRow);
    void NativeFill();

    char descText[64];
    Imf::RgbaInputFile file;
    std::unique_ptr<Imf::Rgba[]> strip; // freed also when construction throws
    int curStrip = -1000;
    int stripHeight = 1;
    RGBPRIMS mappedPrims = {};
    double dispRange = 32;
    double dispMax = 100;
    bool human = false;
    TMstruct* tms = nullptr;
    MyTMbuf tmbuf;
    bool (ExrReader::*fill)(_ImgReadBuf*) = nullptr;
    RGBPRIMS filePrims = {}; // the file's full primaries, also for grey data
    int channels = 0;
    bool decreasing = false;
};

_ImgReader* ERopen(const char* path);
int ERgetInfo(_ImgReader* ir, _ImgInfo* info);
void ERtoneMapping(_ImgReader* ir, double displayRange, double displayMax, int human);
int ERreadRec(_ImgReader* ir, _ImgReadBuf* rb);
void ERclose(_ImgReader* ir);

#endif
