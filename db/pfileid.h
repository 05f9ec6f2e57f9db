// Identity of image files (length and content hash), the current path of a
// record's file, and path components.
#ifndef BV_PFILEID_H
#define BV_PFILEID_H

#include <cstdint>

class DBRecord;

// Length (truncated to 32 bits) and 31-bit content hash of a regular file;
// false, writing nothing, when it cannot be opened or is not a regular
// file. Either pointer may be null. The hash is stored in catalogs.
bool PhashFile(int* hash, int* length, const char* path);

// Length and hash as one key of a file's contents.
uint64_t PcontentsKey(int length, int hash);
// The key of the record's NBytes and HashVal; false when it lacks either.
bool PcontentsOf(const DBRecord& record, uint64_t* key);

// The record's first "Location", "/", and its "File" in buffer; returns
// the file-name part, or null when a part is missing or does not fit.
char* PcurrentFile(char* buffer, int size, const DBRecord& record);

// The last path component (empty when the path ends with "/").
char* PgetFilename(char* path);
const char* PgetFilename(const char* path);
// The suffix after the last "." of the last component, without the dot;
// null when there is none; "NO FILE" for a null path.
char* PgetSuffix(char* path);
const char* PgetSuffix(const char* path);

#endif
