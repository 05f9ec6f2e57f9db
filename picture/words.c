/* Word routines shared by the header and view parsers. */
#include "words.h"

#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define ARG_DELIMS " \t\r\n"

static const char *skipws(const char *s)
{
    while (isspace((unsigned char)*s))
        s++;
    return s;
}

static int isprintable(const char *s)
{
    s = skipws(s);
    /* An empty or all-blank word stops on its terminator here, which isprint rejects, so it fails
       the test. */
    if (!isprint((unsigned char)*s))
        return 0;
    while (*++s)
        if (!isprint((unsigned char)*s) && !isspace((unsigned char)*s))
            return 0;
    return 1;
}

/* Checks arguments against fl, one letter each: f for a float, i for an integer, s for printable
   text. Gives 0 when all fit, the 1-based position of the first misfit, or -1 for a missing
   argument or unknown letter. Arguments beyond the end of fl are not looked at. */
int badarg(int ac, char *av[], const char *fl)
{
    if (fl == NULL)
        return 0;
    for (int i = 1; fl[i - 1]; i++) {
        if (ac < i || av[i - 1] == NULL)
            return -1;
        int ok;
        switch (fl[i - 1]) {
        case 'f': ok = isfltd(av[i - 1], ARG_DELIMS); break;
        case 'i': ok = isintd(av[i - 1], ARG_DELIMS); break;
        case 's': ok = isprintable(av[i - 1]); break;
        default: return -1;
        }
        if (!ok)
            return i;
    }
    return 0;
}

char *atos(char *rs, int nb, const char *s)
{
    char *cp = rs;
    s = skipws(s);
    /* The count drops before each copy, so at most nb - 1 characters are stored and the terminator
       still fits: nb = 4 turns "abcdef" into "abc". */
    while (*s && !isspace((unsigned char)*s) && --nb > 0)
        *cp++ = *s++;
    *cp = '\0';
    return rs;
}

char *nextword(char *cp, int nb, const char *s)
{
    if (s == NULL)
        return NULL;
    s = skipws(s);
    if (!*s)
        return NULL;
    int quote = 0;
    if (*s == '"' || *s == '\'')
        quote = *s++;
    while (*s && (quote ? *s != quote : !isspace((unsigned char)*s))) {
        /* A word too long for the buffer is cut, yet s moves on to its end, so the next call
           starts at a new word. */
        if (--nb > 0)
            *cp++ = *s;
        s++;
    }
    *cp = '\0';
    if (quote && *s == quote)
        s++;
    return (char *)s;
}

char *sskip(const char *s)
{
    s = skipws(s);
    while (*s && !isspace((unsigned char)*s))
        s++;
    return (char *)s;
}

char *sskip2(const char *s, int n)
{
    s = skipws(s);
    while (n-- > 0) {
        while (*s && !isspace((unsigned char)*s))
            s++;
        s = skipws(s);
    }
    return (char *)s;
}

char *iskip(const char *s)
{
    s = skipws(s);
    if (*s == '-' || *s == '+')
        s++;
    if (!isdigit((unsigned char)*s))
        return NULL;
    while (isdigit((unsigned char)*s))
        s++;
    return (char *)s;
}

char *fskip(const char *s)
{
    s = skipws(s);
    if (*s == '-' || *s == '+')
        s++;
    int ndig = 0;
    while (isdigit((unsigned char)*s))
        s++, ndig++;
    if (*s == '.') {
        s++;
        while (isdigit((unsigned char)*s))
            s++, ndig++;
    }
    /* Digits on both sides of the point count together, so "5." and ".5" pass while "." does not. */
    if (!ndig)
        return NULL;
    if (*s == 'e' || *s == 'E') {
        /* iskip steps over leading blanks, so "1e 5" has to be turned away before the call. */
        if (isspace((unsigned char)s[1]))
            return NULL;
        return iskip(s + 1);
    }
    return (char *)s;
}

/* NULL is how iskip and fskip report that no number was found, so it counts as a failed match. */
static int endsin(const char *cp, const char *ds)
{
    return cp != NULL && (*cp == '\0' || (ds != NULL && strchr(ds, *cp)));
}

int isint(const char *s) { return endsin(iskip(s), NULL); }
int isintd(const char *s, const char *ds) { return endsin(iskip(s), ds); }
int isflt(const char *s) { return endsin(fskip(s), NULL); }
int isfltd(const char *s, const char *ds) { return endsin(fskip(s), ds); }

int isname(const char *s)
{
    while (*s == '_')
        s++;
    if (!isalpha((unsigned char)*s))
        return 0;
    while (isgraph((unsigned char)*s))
        s++;
    return *s == '\0';
}

void fputword(const char *s, FILE *fp)
{
    int hasws = 0, lastquote = 0;
    for (const char *cp = s; *cp; cp++) {
        if (isspace((unsigned char)*cp))
            hasws = 1;
        else if (*cp == '"' || *cp == '\'')
            lastquote = *cp;
    }
    int q = 0;
    if (lastquote == '"')
        q = '\'';
    else if (lastquote == '\'' || hasws)
        q = '"';
    if (q)
        putc(q, fp);
    fputs(s, fp);
    if (q)
        putc(q, fp);
}

/* Permanent small blocks carved from larger chunks. */
#define BCHUNK 16376
#define BBIG 1364

static char *bpos;
static size_t bleft;

void *bmalloc(size_t n)
{
    if (n == 0)
        n = 1;
    /* A request that does not fit gets its own malloc if it exceeds a chunk, or if starting a new
       chunk would waste more than 1364 bytes. With 2000 left, a request for 3000 leaves the
       current chunk in use. */
    if (n > bleft && (n > BCHUNK || bleft > BBIG))
        return malloc(n);
    n = (n + 7) & ~(size_t)7;
    if (n > bleft) {
        bpos = malloc(BCHUNK);
        if (bpos == NULL) {
            bleft = 0;
            return NULL;
        }
        bleft = BCHUNK;
    }
    void *p = bpos;
    bpos += n;
    bleft -= n;
    return p;
}

void bfree(void *p, size_t n)
{
    if (p == NULL)
        return;
    uintptr_t a = (uintptr_t)p, al = (a + 7) & ~(uintptr_t)7;
    if (n <= al - a)
        return;
    n -= al - a;
    char *cp = (char *)al;
    /* A block that ends at bpos joins the free space again; otherwise the larger of block and
       remainder is kept and the other given up. */
    if (cp + n == bpos) {
        bpos = cp;
        bleft += n;
    } else if (n > bleft) {
        bpos = cp;
        bleft = n;
    }
}
