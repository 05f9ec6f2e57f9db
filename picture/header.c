/* Header lines and resolution strings of Radiance pictures. */
#include "header.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "words.h"

/* Reads and writes the text header of a picture: lines up to a blank one, followed by a resolution
   line. getheader drives the reading and passes each line to a callback, which can use the value
   functions to recognise it; checkheader is built this way, with mycheck as callback and globmatch
   to compare formats. getheader stops just after the blank line, so fgetresolu must be called next
   on the same stream. The writing functions produce lines that the matching readers accept. */
const char HDRSTR[] = "#?";
const char FMTSTR[] = "FORMAT=";
const char TMSTR[] = "CAPDATE=";
const char GMTSTR[] = "GMT=";
const char BIGEND[] = "BigEndian=";

/* The most characters one fgets call can store in a buffer of MAXLINE bytes. */
#define LCHARS (MAXLINE - 1)

/* Returns the sum of the callback's results, or -1 if the first character is not printable, the
   input ends before the blank line, or the callback returns a negative value. A null f just skips
   the header. */
int getheader(FILE *fp, gethfunc *f, void *p)
{
    char buf[MAXLINE];
    int c = getc(fp);
    if (c == EOF || !isprint(c))
        return -1;
    ungetc(c, fp);
    int total = 0;
    for (;;) {
        if (fgets(buf, sizeof buf, fp) == NULL)
            return -1;
        size_t n = strlen(buf);
        if (n == 0)
            continue; /* a NUL byte at the start of a line */
        if (buf[0] == '\n' || (buf[0] == '\r' && buf[1] == '\n' && n == 2))
            return total;
        /* A line too long for the buffer reaches f in pieces. Holding back one character keeps a
           line of exactly LCHARS characters from leaving a lone newline, which would be taken for
           the end of the header. */
        if (n == LCHARS && buf[LCHARS - 1] != '\n') {
            ungetc(buf[LCHARS - 1], fp);
            buf[LCHARS - 1] = '\0';
        }
        if (f != NULL) {
            int r = f(buf, p);
            if (r < 0)
                return -1;
            total += r;
        }
    }
}

void newheader(const char *s, FILE *fp)
{
    fputs(HDRSTR, fp);
    fputs(s, fp);
    putc('\n', fp);
}

static int isprefix(const char *pre, const char *s)
{
    return strncmp(pre, s, strlen(pre)) == 0;
}

/* Copies the identifier up to the first white space, cut to rsize - 1 characters: "#?RADIANCE"
   with rsize 4 gives "RAD". A null r only tests the line. */
int headidval(char *r, size_t rsize, const char *s)
{
    if (!isprefix(HDRSTR, s))
        return 0;
    if (r != NULL && rsize > 0) {
        const char *cp = s + strlen(HDRSTR);
        size_t i = 0;
        while (cp[i] && !isspace((unsigned char)cp[i]) && i + 1 < rsize) {
            r[i] = cp[i];
            i++;
        }
        r[i] = '\0';
    }
    return 1;
}

/* Returns 0 and leaves fmt alone when the line is no format line or has no value. Longer names are
   cut to MAXFMTLEN - 1 characters. */
int formatval(char fmt[MAXFMTLEN], const char *s)
{
    if (!isprefix(FMTSTR, s))
        return 0;
    s += strlen(FMTSTR);
    while (isspace((unsigned char)*s))
        s++;
    if (!*s)
        return 0;
    if (fmt != NULL) {
        int i = 0;
        while (s[i] && !isspace((unsigned char)s[i]) && i < MAXFMTLEN - 1) {
            fmt[i] = s[i];
            i++;
        }
        fmt[i] = '\0';
    }
    return 1;
}

void fputformat(const char *s, FILE *fp)
{
    fputs(FMTSTR, fp);
    fputs(s, fp);
    putc('\n', fp);
}

/* All six fields must be present. struct tm counts months from 0 and years from 1900, so month 3
   is stored as 2. */
static int scantime(struct tm *tms, const char *pre, const char *s)
{
    if (!isprefix(pre, s))
        return 0;
    s += strlen(pre);
    while (isspace((unsigned char)*s))
        s++;
    memset(tms, 0, sizeof *tms);
    if (sscanf(s, "%d:%d:%d %d:%d:%d", &tms->tm_year, &tms->tm_mon,
               &tms->tm_mday, &tms->tm_hour, &tms->tm_min, &tms->tm_sec) != 6)
        return 0;
    tms->tm_mon -= 1;
    tms->tm_year -= 1900;
    return 1;
}

int dateval(time_t *t, const char *s)
{
    struct tm tms;
    if (!scantime(&tms, TMSTR, s))
        return 0;
    if (t != NULL) {
        /* A negative value makes mktime work out whether daylight saving applies to this local
           time. */
        tms.tm_isdst = -1;
        *t = mktime(&tms);
    }
    return 1;
}

int gmtval(time_t *t, const char *s)
{
    struct tm tms;
    if (!scantime(&tms, GMTSTR, s))
        return 0;
    /* timegm reads the fields as UTC, whatever the local zone. */
    if (t != NULL)
        *t = timegm(&tms);
    return 1;
}

/* Undoes the offsets of scantime, which also skips the space written after the prefix. */
static void puttime(const char *pre, const struct tm *tms, FILE *fp)
{
    fprintf(fp, "%s %04d:%02d:%02d %02d:%02d:%02d\n", pre, tms->tm_year + 1900,
            tms->tm_mon + 1, tms->tm_mday, tms->tm_hour, tms->tm_min,
            tms->tm_sec);
}

/* Writes the same instant twice, as local time and as GMT; a conversion that fails drops only its
   own line. */
void fputdate(time_t t, FILE *fp)
{
    struct tm tms;
    if (localtime_r(&t, &tms) != NULL)
        puttime(TMSTR, &tms, fp);
    if (gmtime_r(&t, &tms) != NULL)
        puttime(GMTSTR, &tms, fp);
}

void fputnow(FILE *fp) { fputdate(time(NULL), fp); }

/* Returns 1 or 0 for the flag, or -1 if the line is something else. The name is matched without
   its equals sign so that "BigEndian = 1" is accepted as well. */
int isbigendian(const char *s)
{
    static const char name[] = "BigEndian";
    if (!isprefix(name, s))
        return -1;
    s += sizeof name - 1;
    while (isspace((unsigned char)*s))
        s++;
    if (*s++ != '=')
        return -1;
    while (isspace((unsigned char)*s))
        s++;
    return *s == '1';
}

int nativebigendian(void)
{
    const unsigned short one = 1;
    /* The lowest-addressed byte of the value 1 is zero only when the high byte comes first. */
    return *(const unsigned char *)&one == 0;
}

void fputendian(FILE *fp)
{
    fputs(BIGEND, fp);
    fputs(nativebigendian() ? "1\n" : "0\n", fp);
}

void printargs(int ac, char **av, FILE *fp)
{
    for (int i = 0; i < ac; i++) {
        if (i)
            putc(' ', fp);
        fputword(av[i], fp);
    }
    putc('\n', fp);
}

/* Carries the format found and the output stream from checkheader through getheader to mycheck. */
struct checkfmt {
    char fs[MAXFMTLEN];
    FILE *fout;
    int found;
};

/* Format lines are held back from the copy, so the caller can write its own; if several occur, the
   last one counts. A write error ends the reading. */
static int mycheck(char *s, void *p)
{
    struct checkfmt *cf = p;
    if (formatval(cf->fs, s)) {
        cf->found = 1;
        return 0;
    }
    if (cf->fout != NULL) {
        fputs(s, cf->fout);
        if (ferror(cf->fout))
            return -1;
    }
    return 0;
}

/* Returns 1 on a match, 0 if there is no format line, and -1 on a mismatch or a read or write
   failure. A pattern in fmt is replaced by the format found, so fmt must be a writable array of
   MAXFMTLEN bytes. */
int checkheader(FILE *fin, char fmt[MAXFMTLEN], FILE *fout)
{
    struct checkfmt cf;
    cf.fs[0] = '\0';
    cf.fout = fout;
    cf.found = 0;
    if (getheader(fin, mycheck, &cf) < 0)
        return -1;
    if (!cf.found)
        return 0;
    if (strpbrk(fmt, "?*") == NULL)
        return strcmp(fmt, cf.fs) == 0 ? 1 : -1;
    if (!globmatch(fmt, cf.fs))
        return -1;
    memcpy(fmt, cf.fs, MAXFMTLEN);
    return 1;
}

/* Length of a bracket set at p (p at '['), 0 when the set stays open. */
static int setmatch(const char **pp, int c)
{
    /* Returns 1 if c is in the set, 0 if not and -1 if the set is never closed; only a closed set
       moves *pp, to just after the ']'. */
    const char *p = *pp + 1; /* the character after '[' is always a member */
    int hit = 0;
    if (!*p)
        return -1;
    do {
        /* A '-' just before the closing bracket is an ordinary member, not a range. */
        if (p[1] == '-' && p[2] && p[2] != ']') {
            if (c >= (unsigned char)p[0] && c <= (unsigned char)p[2])
                hit = 1;
            p += 3;
        } else {
            if (c == (unsigned char)*p)
                hit = 1;
            p++;
        }
    } while (*p && *p != ']');
    if (!*p)
        return -1;
    *pp = p + 1;
    return hit;
}

/* The whole of s must match, not just a part: "32-bit_rle_*" accepts "32-bit_rle_rgbe". */
int globmatch(const char *p, const char *s)
{
    for (;;) {
        switch (*p) {
        case '\0':
            return *s == '\0';
        case '?':
            if (!*s)
                return 0;
            p++, s++;
            break;
        case '*':
            while (*p == '*')
                p++;
            if (!*p)
                return 1;
            /* Tries the rest of the pattern at each remaining position, recursing only where its
               first character could match. That rest needs at least one character, so the end of s
               is a failure. */
            for (; *s; s++)
                if ((*p == '?' || *p == '[' || *p == '\\' || *p == *s) &&
                    globmatch(p, s))
                    return 1;
            return 0;
        case '[': {
            if (!*s)
                return 0;
            int r = setmatch(&p, (unsigned char)*s);
            if (r <= 0)
                return 0;
            s++;
            break;
        }
        case '\\':
            /* The next character is taken literally; a backslash that ends the pattern stands for
               itself. */
            if (p[1])
                p++;
            /* fall through */
        default:
            if (*p != *s)
                return 0;
            p++, s++;
            break;
        }
    }
}

/* sl is the scanline length and ns the number of scanlines; YMAJOR in ord makes x run along the
   scanline. */
void fputresolu(int ord, int sl, int ns, FILE *fp)
{
    RESOLU r;
    char buf[RESOLU_BUFLEN];
    r.rt = ord;
    if (ord & YMAJOR) {
        r.xr = sl;
        r.yr = ns;
    } else {
        r.xr = ns;
        r.yr = sl;
    }
    fputs(resolu2str(buf, &r), fp);
}

/* The major axis comes first: YMAJOR with YDECR, yr 480 and xr 640 gives "-Y 480 +X 640". */
char *resolu2str(char buf[RESOLU_BUFLEN], const RESOLU *rp)
{
    char xs = rp->rt & XDECR ? '-' : '+', ys = rp->rt & YDECR ? '-' : '+';
    if (rp->rt & YMAJOR)
        snprintf(buf, RESOLU_BUFLEN, "%cY %d %cX %d\n", ys, rp->yr, xs, rp->xr);
    else
        snprintf(buf, RESOLU_BUFLEN, "%cX %d %cY %d\n", xs, rp->xr, ys, rp->yr);
    return buf;
}

/* A positive count after an axis letter, or 0. */
static int axiscount(const char *s)
{
    /* strtol reports overflow only through errno, which it does not clear on success. */
    errno = 0;
    long v = strtol(s, NULL, 10);
    if (errno || v <= 0 || v > INT_MAX)
        return 0;
    return (int)v;
}

/* Returns 1 only if both axes have positive counts; *rp may be partly filled on failure. A null
   buf is accepted, so fgetresolu can pass the result of fgets directly. */
int str2resolu(RESOLU *rp, const char *buf)
{
    if (buf == NULL)
        return 0;
    const char *xp = strrchr(buf, 'X'), *yp = strrchr(buf, 'Y');
    if (xp == NULL || yp == NULL)
        return 0;
    rp->rt = 0;
    /* Whichever axis letter comes first in the line is the major one. */
    if (yp < xp)
        rp->rt |= YMAJOR;
    if (xp > buf && xp[-1] == '-')
        rp->rt |= XDECR;
    if (yp > buf && yp[-1] == '-')
        rp->rt |= YDECR;
    rp->xr = axiscount(xp + 1);
    rp->yr = axiscount(yp + 1);
    return rp->xr > 0 && rp->yr > 0;
}

/* Returns the orientation flags, or -1 with *sl and *ns left unset. */
int fgetresolu(int *sl, int *ns, FILE *fp)
{
    char buf[RESOLU_BUFLEN];
    RESOLU r;
    if (!str2resolu(&r, fgets(buf, sizeof buf, fp)))
        return -1;
    if (r.rt & YMAJOR) {
        *sl = r.xr;
        *ns = r.yr;
    } else {
        *sl = r.yr;
        *ns = r.xr;
    }
    return r.rt;
}
