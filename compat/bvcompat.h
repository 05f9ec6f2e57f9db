/* What the platform's C library lacks. Usable from C and C++. */
#ifndef BV_COMPAT_H
#define BV_COMPAT_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* BSD semantics: always terminates when size > 0, returns strlen(src)
 * (strlcat: the length it tried to create). */
size_t bv_strlcpy(char *dst, const char *src, size_t size);
size_t bv_strlcat(char *dst, const char *src, size_t size);

/* The mode fopen gives a new file: 0666 less the process's umask, read
 * without setting the umask, which would race threads creating files. */
mode_t bv_created_file_mode(void);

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
