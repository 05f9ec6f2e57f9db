// Radiance picture reader: RGBE and XYZE pictures in any orientation, one or
// several frames, as float images or tone-mapped 8-bit RGB.
#ifndef BV_READRAD_H
#define BV_READRAD_H

#include <cstdio>

#include "colormat.h"
#include "header.h"
#include "imgreader.h"
#include "rgbe.h"

struct TMstruct;
typedef float (*RRprims)[2];

struct RRreader : _ImgReader {
    FILE* fp = nullptr;
    long* frameOffsets = nullptr; // points at frameSlot until a table exists
    long frameSlot = 0;
    RESOLU res = {0, 0, 0};
    RRprims filePrims = nullptr;
    COLR* scanBuf = nullptr; // grows as a scanline's pixels are decoded
    int scanCap = 0;
    long* scanPos = nullptr;
    int curScan = -1;
    double s2nits = 179;
    double dispRange = 32;
    double dispMax = 100;
    int humanVision = 0;
    TMstruct* tms = nullptr;
    int16_t* brightBuf = nullptr; // brightness codes of one scanline
    RGBPRIMS fileChroma = {};
    RGBPRIMS tmPrims = {};
    long fileSize = 0; // bounds what the header may claim
};

_ImgReader* RRopen(const char* path);
int RRseekFrame(_ImgReader* ir, int n, ImgSeekMode mode);
int RRgetInfo(_ImgReader* ir, _ImgInfo* info);
void RRtoneMapping(_ImgReader* ir, double range, double maxlum, int human);
int RRreadRec(_ImgReader* ir, _ImgReadBuf* rb);
void RRclose(_ImgReader* ir);

// Primaries equal within 1e-4 (or the same object).
bool RRcomparePrims(const float (*a)[2], const float (*b)[2]);

#endif
