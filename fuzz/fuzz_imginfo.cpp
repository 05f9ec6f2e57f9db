// fuzz-link: bv_image
// Parameter lines of the image information record from outside text.
#include "pimage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // First line: a name (and maybe a value after a tab); the rest: params.
    const uint8_t* nl = (const uint8_t*)memchr(data, '\n', size);
    size_t nameLen = nl ? (size_t)(nl - data) : size;
    char name[300];
    size_t n = nameLen < sizeof name - 1 ? nameLen : sizeof name - 1;
    memcpy(name, data, n);
    name[n] = '\0';
    char* value = strchr(name, '\t');
    if (value)
        *value++ = '\0';
    _ImgInfo info = defImgInfo;
    size_t rest = nl ? size - nameLen - 1 : 0;
    if (rest > sizeof info.params)
        rest = sizeof info.params; // may leave params unterminated on purpose
    if (nl)
        memcpy(info.params, nl + 1, rest);
    info.flags = IIFparams;
    char out[256];
    FindImgInfoParam(&info, name);
    GetImgInfoParam(&info, name, out);
    SetImgInfoParam(&info, name, value);
    GetImgInfoParam(&info, name, out);
    SetImgInfoParam(&info, name, nullptr);
    return 0;
}
