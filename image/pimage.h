// Image records, colour-space descriptions, pixel values, image information
// records, fills and copies, and rendering to a requested size.
#ifndef BV_PIMAGE_H
#define BV_PIMAGE_H

#include <cstddef>
#include <cstdint>

typedef unsigned char uchar;

class MemObject;
struct _ImgReader;

// Sample data types.
enum ImgDataType { IDTubyte = 0, IDTushort = 1, IDTint = 2, IDTfloat = 3 };

// Pixel formats.
enum ImgPixelFormat {
    IPFrgb = 0,
    IPFcmy,
    IPFcmyk,
    IPFxyz,
    IPFgray,
    IPFrgba,
    IPFalpha,
    IPFdepth,
    IPFuv,
    IPFvector,
    IPFnormal
};

extern const int ImgDataSize[4];
extern const int ImgPixelLen[11];
extern const char fmtNam[11][8];
extern const char typNam[4][16];

struct _ImgColorSpace {
    int dtype;
    int format;
    int cstatic;
    float gamma;
    float logorig;
    float chromaticities[4][2];
};

// Predefined, permanent colour spaces.
extern const _ImgColorSpace ICS_sRGB, ICS_AdobeRGB, ICS_P3, ICS_RGB709,
    ICS_RGB709dB, ICS_RGBradiance, ICS_RGB98Adobe, ICS_SharpRGB, ICS_XYZ,
    ICS_XYZdB, ICS_Y8, ICS_Y16, ICS_LogL16, ICS_Y, ICS_Alpha, ICS_YdB, ICS_D,
    ICS_VEC3, ICS_ENORM;

// Bytes per pixel of a colour space (0 for a bad one).
int ImgPixelSize(const _ImgColorSpace* cs);

// Aspects compared by PmatchColorSpace.
enum {
    PICMdtype = 1,
    PICMformat = 2,
    PICMgamma = 4,
    PICMprims = 8,
    PICMwhite = 16,
    PICMptype = 3,
    PICMall = 31
};

const char* PdescribeCS(const _ImgColorSpace* cs, char* buf);
int PmatchColorSpace(const _ImgColorSpace* a, const _ImgColorSpace* b, int flags);

struct _ImgRect {
    int xleft, xright; // xright exclusive
    int ytop, ybottom; // ybottom exclusive
};

_ImgRect* PsetRect(_ImgRect* r, int x0, int y0, int x1, int y1);
int PclipRect(_ImgRect* r, const _ImgRect* clip);

struct _ImgStruct {
    int xres;
    int yres;
    const _ImgColorSpace* csp;
    int rowsize;         // negative for a bottom-up view
    MemObject* mobj;     // owning memory block, or NULL
    uchar* img;          // first pixel of the top row, or NULL
};

// One pixel value; csp NULL is black in any space.
union ImgPixVal {
    uchar b[16];
    uint16_t s[8];
    float f[4];
    int32_t i[4];
};

struct ImgPixel {
    const _ImgColorSpace* csp;
    ImgPixVal val;
};

extern const ImgPixel Pblack;

int PsizeOK(int xres, int yres, int bytesPerPixel);
// Trims at most one side of im so that its height over width comes near
// aspect (height over width), at any positive aspect: a picture 1000
// times wider than tall becomes a strip at least one pixel high. A side
// never grows; one within a pixel of the ideal is left alone.
void PtrimToShape(_ImgStruct* im, double aspect);
// Allocates im's pixels unless it has them; an aspect above 0.01 trims
// it first as PtrimToShape does, 0.01 or less never trims.
int PnewImage(_ImgStruct* im, double aspect);
void PfreeImage(_ImgStruct* im);
// Advice that a large fresh buffer be backed by huge pages; never fails.
void PpreferHugePages(void* p, size_t n);
int PlinkSubimage(_ImgStruct* dst, const _ImgStruct* src, const _ImgRect* r);
int PlinkCoverage(_ImgStruct* viewA, _ImgStruct* viewB, const _ImgStruct* a,
                  const _ImgStruct* b, int x, int y);
int PimagesOverlap(const _ImgStruct* a, const _ImgStruct* b);
int PpixPos(int* x, int* y, const _ImgStruct* im, const uchar* p);
int PdelinkImage(_ImgStruct* im);
void PclearImage(_ImgStruct* im, const uchar* pixel);
void PclearRect(_ImgStruct* im, const _ImgRect* r, const uchar* pixel);
int PcopyComponent(_ImgStruct* dst, int dstChan, const _ImgStruct* src, int srcChan);

void PgetRGB24fromY8(uchar* dst, const uchar* src, int n);
void PgetRGBA32fromRGB24(uchar* dst, const uchar* src, int n);
void PgetRGBA32fromY8(uchar* dst, const uchar* src, int n);

int isByteRun(const uchar* p, int n);

// Image information record.
enum {
    IIFsource = 0x1, // source, make, model, version
    IIFstonits = 0x2,
    IIFcapdate = 0x4,
    IIFxdensity = 0x8,
    IIFxangle = 0x10,
    IIFfocus = 0x20,
    IIFgmtdate = 0x40,
    IIFlatlong = 0x80,
    IIFaltitude = 0x100,
    IIFflash = 0x200,
    IIFexptime = 0x400,
    IIFaperture = 0x800,
    IIFasa = 0x1000,
    IIFwhitebal = 0x2000,
    IIFview = 0x4000,
    IIFowner = 0x8000,
    IIFparams = 0x10000,
    IIFcomments = 0x20000,
    IIFquality = 0x40000,
    IIFcrop = 0x80000,
    IIForient = 0x100000,
    IIFbearing = 0x200000,
    IIFfocallen = 0x400000,
    // source holds a stand-in: the file names no source class
    IIFsourceunsaid = 0x800000
};

// Kinds of picture source.
enum {
    IISdigicam = 0,
    IISfilm = 1,
    IISscanner = 2,
    IISrangefinder = 3,
    IISeditor = 4,
    IISrenderer = 5
};

struct _ImgInfo {
    uint64_t flags;
    int source;
    char make[64];
    char model[64];
    char version[64];
    float xdensity;
    float xangle;
    float stonits;
    char capdate[20];
    char gmtdate[20];
    float latitude;
    float longitude;
    float altitude;
    float bearing;
    int flash;
    float exptime;
    float aperture;
    float asa;
    float focallen;
    float focus;
    int whitebal;
    int quality;
    _ImgRect crop;
    int orient;
    char view[256];
    char owner[256];
    char params[2048];
    char comments[2048];
};

extern const _ImgInfo defImgInfo;

const char* FindImgInfoParam(const _ImgInfo* info, const char* name);
int GetImgInfoParam(const _ImgInfo* info, const char* name, char* value);
int SetImgInfoParam(_ImgInfo* info, const char* name, const char* value);

// Pixel values, fills and copies.
ImgPixel PsRGB(int r, int g, int b);
ImgPixel PXYZ(float X, float Y, float Z);
ImgPixel PgraY(float Y);
ImgPixel PgetPixel(const _ImgStruct* im, int x, int y);
int PsetPixel(_ImgStruct* im, int x, int y, ImgPixel value);
int PequalVal(ImgPixel a, ImgPixel b);
int PsetImage(_ImgStruct* im, ImgPixel value);
int PcopyImage(_ImgStruct* dst, const _ImgStruct* src, int x, int y);

typedef void PshiftCB(_ImgStruct* im, const _ImgRect* r, void* data);
int PshiftImageCB(_ImgStruct* im, int dx, int dy, PshiftCB* callback, void* data);

typedef double PweightCB(int x, int y, void* data);
ImgPixel PweightedAverageCB(const _ImgStruct* im, const _ImgColorSpace* cs,
                            PweightCB* weight, void* data);
ImgPixel PweightedAverage(const _ImgStruct* im, const _ImgStruct* weights,
                          const _ImgColorSpace* cs);

// Rendering to the size and colour space of im.
int PrenderImageR(_ImgStruct* im, _ImgReader* reader, int quiet);
// The step a subsampled render of reader r into im reads at (1 to 8).
int PsubsampleStep(const _ImgReader* r, const _ImgStruct* im);
// The space a subsampled render asks r for: r's own when grey or like
// sRGB (returns 1), else fallback (returns 0).
int PsubsampledSpace(const _ImgReader* r, const _ImgColorSpace* fallback, _ImgColorSpace* req);
int PrenderImageI(_ImgStruct* dst, const _ImgStruct* src);

#endif
