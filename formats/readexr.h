// OpenEXR reader: RGBA scanline files through the library's RGBA interface,
// as float images in the file's colour space or tone-mapped 8-bit pixels.
// Files whose colour channels are stored as 32-bit floats are read through
// the library's general frame buffer instead, at full precision. Colour in
// CIE XYZ primaries is handed out as Rec. 709, converted as the library
// converts it.
#ifndef BV_READEXR_H
#define BV_READEXR_H

#include <ImfInputFile.h>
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

// One pixel of a file read at full precision.
struct ExrFloatPixel {
    float r, g, b, a;
};

// Construction never throws: a file the library refuses leaves the reader
// with its error code and the library's text.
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
    void StripOf(int y, int* top, int* bottom) const;
    bool ReadStrip(int top, int bottom);
    void NarrowToStrip(_ImgReadBuf* rb) const;
    void MoveOn(const _ImgRect& done);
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
    void Init();
    void SetFrameBuffer(int firstRow);
    void SetFloatFrameBuffer(intptr_t shift, size_t ystride);
    void NativeFill();

    char descText[64];
    std::unique_ptr<Imf::RgbaInputFile> file;
    std::unique_ptr<Imf::InputFile> floatFile; // float channels, else null
    std::unique_ptr<Imf::Rgba[]> strip;        // half data
    std::unique_ptr<ExrFloatPixel[]> floatStrip;
    int curStrip = -1000; // rows [curStrip, curStripEnd) are in the strip buffer
    int curStripEnd = -1000;
    int stripHeight = 1;
    RGBPRIMS mappedPrims = {};
    double dispRange = 32;
    double dispMax = 100;
    bool human = false;
    TMstruct* tms = nullptr;
    MyTMbuf tmbuf;
    bool (ExrReader::*fill)(_ImgReadBuf*) = nullptr;
    RGBPRIMS filePrims = {}; // the file's full primaries, also for grey data
    bool fromXYZ = false;    // colour read as CIE XYZ, handed out as Rec. 709
    COLORMAT xyzTo709 = {};
    int channels = 0;
    bool decreasing = false;
};

// NULL when the file is not an OpenEXR file; a reader with its error code
// set when it is one that cannot be read.
_ImgReader* ERopen(const char* path);
int ERgetInfo(_ImgReader* ir, _ImgInfo* info);
void ERtoneMapping(_ImgReader* ir, double displayRange, double displayMax, int human);
int ERreadRec(_ImgReader* ir, _ImgReadBuf* rb);
void ERclose(_ImgReader* ir);

#endif
