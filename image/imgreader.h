// Image reader and writer records, read and write requests, and the
// registry of reader interfaces chosen by file suffix.
#ifndef BV_IMGREADER_H
#define BV_IMGREADER_H

#include "pimage.h"

// Reader error codes.
enum {
    IREnone = 0,
    IREunsupported = 1,
    IREtruncated = 2,
    IREformat = 3,
    IREread = 4,
    IREmemory = 5,
    IREunknown = 6,
    IREnerrors = 7
};

extern const char* const IREMsg[IREnerrors];
extern const int IREClass[IREnerrors];

// Frame seek modes.
enum ImgSeekMode { ISMabsolute = 0, ISMrelative = 1, ISMcycle = 2 };

// Frame kinds.
enum {
    IFTsingle = 0,
    IFTpages = 1,
    IFTtimed = 2,
    IFTloop = 3,
    IFTpingpong = 4
};

struct _ImgReader;
struct _ImgReadBuf;
struct _ImgWriteBuf;

struct IRInterface {
    const char* suffixes; // format name, then suffixes, "."-separated
    _ImgReader* (*open)(const char* path);
    int (*seekFrame)(_ImgReader* ir, int n, ImgSeekMode mode);
    int (*getInfo)(_ImgReader* ir, _ImgInfo* info);
    int (*getThumbnail)(_ImgReader* ir, _ImgStruct* thumb);
    void (*toneMapping)(_ImgReader* ir, double dynrange, double maxlum, int human);
    int (*readRec)(_ImgReader* ir, _ImgReadBuf* rb);
    void (*close)(_ImgReader* ir);
};

enum { IR_FILELEN = 1024, IR_ERRLEN = 260 };

// Puts a reader head (also one allocated zeroed) into its empty state: no
// frame size, one square single-picture frame, no error; the path, when
// given, is copied bounded.
void PinitReader(_ImgReader* r, const IRInterface* iface, const char* path);

// Common head of every open reader; each reader's own state follows.
struct _ImgReader {
    const IRInterface* ri;
    char file[IR_FILELEN];
    int frame;
    int nframes;
    int frametype;
    float frameperiod;
    int xres, yres;
    float pixaspect; // width over height of one pixel
    _ImgColorSpace cs;
    const char* description;
    _ImgRect firstrec;
    _ImgRect nextrec;
    int errcode;
    char errmsg[IR_ERRLEN];

    _ImgReader() { PinitReader(this, nullptr, nullptr); }
    explicit _ImgReader(const IRInterface* iface, const char* path = nullptr)
    {
        PinitReader(this, iface, path);
    }
};

// Bounded error setting for readers: stores the code and the detail text,
// returns the code.
int PsetReaderErr(_ImgReader* ir, int code, const char* detail);

// The widest pixel shape taken from a file, either way; a header's aspect
// beyond it (or not a positive number) describes no real device.
enum { PIR_MAXPIXASPECT = 16 };

// aspect when a real device could have it, else 1 (square pixels).
float PsanePixAspect(double aspect);

// Bytes one picture's decode may ask for: the memory cache's budget from
// the preferences, never less than the floor, which holds any camera's
// picture (a 100-megapixel one in 16-bit RGB, a progressive JPEG's
// coefficients and pixels).
enum { PIR_DECODE_FLOOR_MB = 1024 };
unsigned long PdecodeBound();
// Whether a decode needing `bytes` for the picture the reader declares
// fits the bound; if not, sets a memory error that names the declared size
// and the bound, and returns 0.
int PdecodeFits(_ImgReader* ir, double bytes);

struct _ImgReadBuf {
    _ImgColorSpace cs; // wanted encoding; on return the one delivered
    _ImgRect rect;     // wanted rectangle; on return the one delivered
    int subsample;
    uchar* buf;        // caller's buffer, or NULL (then malloc'ed by the reader)
};

struct _ImgWriteBuf {
    int xres, yres;
    int rowsize;
    float pixaspect; // width over height of one pixel
    const _ImgColorSpace* csp;
    _ImgInfo info;
    const uchar* img;
};

struct IWInterface {
    char suffix[8];
    const char* (*supportedCS)(const _ImgColorSpace* cs, int quality);
    long (*writeImage)(const char* path, const _ImgWriteBuf* wb);
    void* reserved;
};

// Standard reader and writer records, defined by the format library.
extern const IRInterface IRInterfaceTIFF, IRInterfaceJPEG, IRInterfaceRad,
    IRInterfaceEXR, IRInterfaceBMP;
extern const IWInterface IWInterfaceTIFF, IWInterfaceJPEG, IWInterfaceEXR,
    IWInterfaceRad;

enum { PIR_MAXREADERS = 15 };

extern const IRInterface* PIReaderI[PIR_MAXREADERS + 1];

int PaddIReaderI(const IRInterface* ri);
// Registers the standard readers TIFF, JPEG, Radiance, EXR, BMP; defined
// by the format library beside their records. Returns 0 if one did not fit.
int PloadStandardReaders();
int PtargetReader(const IRInterface** list, const char* suffix);
int PmatchSuffix(const char* suffix, const char* suffixList);
// Opens a file through the registry; NULL on failure, reported unless quiet.
// A reader that opened with error code 0 but a detail text (an assumption
// it made, such as standard primaries) has the text reported as a warning.
_ImgReader* PopenImageF(const char* path, int quiet, const IRInterface* forced);
// Opens quietly as PopenImageF does; on failure why holds the reason (the
// refusing reader's error as PreportReaderErr words it, without the path),
// on success it is empty. why may be null.
_ImgReader* PopenImageWhy(const char* path, const IRInterface* forced, char* why, size_t whylen);
void PreportReaderErr(const _ImgReader* ir);
// The reader's last error as "<code's text>: <detail>" (the detail alone for
// an unknown error), bounded to len; empty for no error.
void PreaderErrText(const _ImgReader* ir, char* out, size_t len);
void ImgFixSampling(_ImgReadBuf* rb);
int PabsFrame(int* frame, int nframes, int frametype, int n, int mode);
int PsetWriteBuf(_ImgWriteBuf* wb, const _ImgStruct* im);

#endif
