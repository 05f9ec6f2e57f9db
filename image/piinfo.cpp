// Image information record: defaults and the named parameter lines.
#include "pimage.h"

#include <cctype>
#include <cstring>

// Supplies the default image information record and reads and edits the params text inside such a
// record, a series of name=value lines ended by newlines. The IIFparams flag decides whether that
// text counts: lookups find nothing while it is clear, as in the defaults, and storing a value
// sets it. Reading and storing share one line lookup; storing deletes the old lines of that name
// and appends the new one, so a replaced parameter moves to the end.
const _ImgInfo defImgInfo = {
    0,          // flags
    IISdigicam, // source
    "", "", "", // make, model, version
    72.f,       // xdensity
    45.f,       // xangle
    1.f,        // stonits
    "", "",     // capdate, gmtdate
    0.f, 0.f,   // latitude, longitude
    0.f,        // altitude
    0.f,        // bearing
    0,          // flash
    1.f,        // exptime
    1.f,        // aperture
    100.f,      // asa
    50.f,       // focallen
    1.f,        // focus
    0,          // whitebal
    100,        // quality
    {0, 0, 0, 0},
    1,          // orient
    "", "", "", ""};

// Length of params within its field (it may lack a terminator when a
// caller filled it carelessly).
static size_t paramsLen(const _ImgInfo* info)
{
    return strnlen(info->params, sizeof info->params);
}

// Returns a pointer to the start of the line inside params, so editing params invalidates it.
// Looking for "col" in "colour=3" matches three letters, meets 'o' instead of '=' and goes on to
// the next line.
const char* FindImgInfoParam(const _ImgInfo* info, const char* name)
{
    if (!info || !name || !*name || !(info->flags & IIFparams))
        return nullptr;
    const char* p = info->params;
    const char* end = p + paramsLen(info);
    while (p < end) {
        const char* line = p;
        const char* n = name;
        while (*n && p < end && *n == *p) {
            if (*n == '=')
                return line;
            if (isspace((unsigned char)*n))
                return nullptr;
            n++;
            p++;
            if (p >= end)
                return nullptr;
        }
        if (!*n && p < end && *p == '=')
            return line;
        while (p < end && *p != '\n')
            p++;
        if (p < end)
            p++;
    }
    return nullptr;
}

// value needs room for 256 bytes: up to 255 copied plus the terminator. A result of 0 means a
// missing parameter or an empty one.
int GetImgInfoParam(const _ImgInfo* info, const char* name, char* value)
{
    if (!value)
        return 0;
    value[0] = '\0';
    const char* line = FindImgInfoParam(info, name);
    if (!line)
        return 0;
    const char* end = info->params + paramsLen(info);
    const char* v = line;
    while (v < end && *v != '=')
        v++;
    if (v < end)
        v++;
    int n = 0;
    while (v + n < end && v[n] != '\n' && n < 255)
        n++;
    memcpy(value, v, (size_t)n);
    value[n] = '\0';
    return n;
}

// Removes one line (with its newline) from params.
static void deleteLine(_ImgInfo* info, const char* line)
{
    char* start = info->params + (line - info->params);
    size_t len = paramsLen(info);
    char* end = info->params + len;
    char* next = start;
    while (next < end && *next != '\n')
        next++;
    if (next < end)
        next++;
    memmove(start, next, (size_t)(end - next));
    start[end - next] = '\0';
}

int SetImgInfoParam(_ImgInfo* info, const char* name, const char* value)
{
    if (!info || !name)
        return 0;
    size_t N = 0;
    while (name[N] && name[N] != '=') {
        if (isspace((unsigned char)name[N]))
            return 0;
        N++;
    }
    if (N == 0)
        return 0;
    char key[2048];
    if (N >= sizeof key - 1)
        return 0;
    memcpy(key, name, N);
    key[N] = '=';
    key[N + 1] = '\0';
    if (info->flags & IIFparams) {
        // Forces a terminator so that the strlen below stays inside the field.
        info->params[sizeof info->params - 1] = '\0';
        const char* line;
        while ((line = FindImgInfoParam(info, key)) != nullptr)
            deleteLine(info, line);
    } else {
        info->params[0] = '\0';
    }
    if (!value) {
        if (!info->params[0])
            info->flags &= ~(uint64_t)IIFparams;
        return 1;
    }
    size_t L = 0;
    while (value[L] && value[L] != '\n')
        L++;
    if (L > 256)
        return 0;
    size_t T = strlen(info->params);
    // The '=', the newline and the terminator come on top of T + N + L, so with a sum of 2044 the
    // terminator lands at index 2046.
    if (T + N + L >= 2045)
        return 0;
    char* p = info->params + T;
    memcpy(p, name, N);
    p[N] = '=';
    memcpy(p + N + 1, value, L);
    p[N + 1 + L] = '\n';
    p[N + 2 + L] = '\0';
    info->flags |= IIFparams;
    return 1;
}
