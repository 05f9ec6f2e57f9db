// Opening a record's image, and the decoded-image cache: one whole picture
// decoded from an open reader into a purgeable block of the global cache.
//
// Invariants:
// 1. The decoding colour space is chosen by the first request after the
//    pixels came (back) into memory; later requests in another space are
//    converted copies, never views.
// 2. A view handed out retains the cache object's memory object, so the
//    cache purges the pixels only when no view is alive.
// 3. The decoded size is what the reader's render gave (it may be trimmed
//    to the pixel aspect), and it, not the reader's size, bounds requests.
// 4. A render that moved the pixels out of the cache block counts as a
//    failed decoding: the block is freed and the object stays unloaded.
#ifndef BV_PIMAGECACHE_H
#define BV_PIMAGECACHE_H

#include "cache.h"
#include "dbase.h"
#include "imgreader.h"

// A new open reader for the record's file, found where it lives now and
// tried with each reader listed for its Format word (or file suffix); the
// caller closes it through its interface. Null on failure, each cause
// reported once unless quiet.
_ImgReader* PopenImageD(const DBRecord& rec, bool quiet);
// As PopenImageD, quietly when why is given; a reader's refusal of the
// located file is told in why (empty for any other failure).
_ImgReader* PopenImageDWhy(const DBRecord& rec, bool quiet, char* why, size_t whylen);

// False for a block larger than the whole cache budget (when one is set):
// a file's header must not decide how much memory we take.
bool PfitsCacheBudget(unsigned long bytes);

// Whether one picture's block fits what a decode may take (PdecodeBound:
// the memory cache preference, never less than the floor that holds any
// camera's picture). The budget above only decides what stays cached.
bool PfitsDecodeBound(double bytes);
// "Image too big for memory: ..." with the w x h picture's need, the bound
// and the preference that raises it.
void PtooBigText(char* out, size_t len, int w, int h, double bytes);

// A fresh block about to be decoded into whole: its pages are mapped in one
// call, in large pages where the system gives them, rather than faulted in
// 4 KiB at a time as the decoder first touches them. A hint only.
void PmapDecodeBlock(void* block, unsigned long bytes);

class PCacheImage : public CacheObject {
public:
    PCacheImage();
    ~PCacheImage() override;

    const char* ClassName() const override { return "PCacheImage"; }
    bool RestoreMemory() override;
    void FreeMemory() override;

    // Each closes first. False when nothing could be opened (or r is null);
    // a reader handed in is used, never closed here.
    bool SetImage(const DBRecord& rec, bool quiet);
    bool SetImage(const char* path, bool quiet);
    bool SetImage(_ImgReader* r);

    // A rectangle (null: all) of the decoded picture into dst: a view
    // without copying when dst has no pixels and matches the size and the
    // decoded colour space, else a converted, resized copy at dst's size.
    // False when dst has no colour space, nothing is set, the rectangle
    // leaves the picture or decoding fails.
    bool GetSubimage(_ImgStruct* dst, const _ImgRect* rect);
    bool GetImage(_ImgStruct* dst) { return GetSubimage(dst, nullptr); }

    _ImgReader* GetReader() const { return irdr; }
    bool Ready() const { return irdr != nullptr; }
    const DBRecord& GetRec() const { return rec; }
    // Size of the last decoding; 0 by 0 before the first.
    int Width() const { return isrc.xres; }
    int Height() const { return isrc.yres; }

    // Back to empty; no view of the pixels may be alive.
    void CloseImage();

private:
    bool PickSpace(const _ImgStruct* dst);
    bool Hand(_ImgStruct* dst, const _ImgRect* rect);
    bool Decode(unsigned long bytes);

    _ImgReader* irdr = nullptr;
    bool ownsReader = false;
    _ImgStruct isrc = {0, 0, nullptr, 0, nullptr, nullptr};
    _ImgColorSpace isrcSpace = {};
    DBRecord rec;
};

#endif
