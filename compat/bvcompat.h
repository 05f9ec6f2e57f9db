/* What the platform's C library lacks. Usable from C and C++. */
#ifndef BV_COMPAT_H
#define BV_COMPAT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* BSD semantics: always terminates when size > 0, returns strlen(src)
 * (strlcat: the length it tried to create). */
size_t bv_strlcpy(char *dst, const char *src, size_t size);
size_t bv_strlcat(char *dst, const char *src, size_t size);

#ifdef __cplusplus
}
#endif

#ifndef strlcpy
#define strlcpy bv_strlcpy
#endif
#ifndef strlcat
#define strlcat bv_strlcat
#endif

#endif
