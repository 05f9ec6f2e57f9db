// Pixel memory blocks: the reference-counted plain memory objects that own
// image pixels, seen through the few operations the image core needs.
#ifndef BV_PIMBLOCK_H
#define BV_PIMBLOCK_H

#include "pimage.h"

#include <cstddef>

// Makes room under the memory budget, then allocates a block of n data
// bytes with count 1 (reports its own failure).
MemObject* PblockAlloc(size_t n, const char* file, int line);
uchar* PblockData(MemObject* mo);
void PblockRetain(MemObject* mo);
void PblockRelease(MemObject* mo);
int PblockCount(const MemObject* mo);
// True when the block is freed by the plain release function.
bool PblockIsPlain(const MemObject* mo);

#endif
