/*
 * Bounded copy and append that return the length the full text would need, so a result of size or
 * more means it was cut.
 */
#include "bvcompat.h"

#include <string.h>

size_t bv_strlcpy(char *dst, const char *src, size_t size)
{
    size_t len = strlen(src);
    if (size > 0) {
        size_t n = len < size - 1 ? len : size - 1;
        memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}

size_t bv_strlcat(char *dst, const char *src, size_t size)
{
    size_t dlen = 0;
    while (dlen < size && dst[dlen] != '\0')
        dlen++;
    if (dlen == size) /* no terminator within size: nothing appended */
        return size + strlen(src);
    return dlen + bv_strlcpy(dst + dlen, src, size - dlen);
}
