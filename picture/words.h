/* Word scanning, number tests, argument checks, word output, small blocks. */
#ifndef BV_WORDS_H
#define BV_WORDS_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

int badarg(int ac, char *av[], const char *fl);
char *atos(char *rs, int nb, const char *s);
/* The result points into s just past the word, so passing it back in fetches the next one; NULL
   means no word was left. */
char *nextword(char *cp, int nb, const char *s);
char *sskip(const char *s);
char *sskip2(const char *s, int n);
char *iskip(const char *s);
char *fskip(const char *s);
int isint(const char *s);
int isintd(const char *s, const char *ds);
int isflt(const char *s);
int isfltd(const char *s, const char *ds);
int isname(const char *s);
void fputword(const char *s, FILE *fp);
/* Give blocks back through bfree, not free(): they may lie inside a shared chunk. */
void *bmalloc(size_t n);
void bfree(void *p, size_t n);

#ifdef __cplusplus
}
#endif
#endif
