/* Radiance picture header lines and resolution strings. */
#ifndef BV_HEADER_H
#define BV_HEADER_H

#include <stddef.h>
#include <stdio.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the reading and writing of the text header and resolution line that come before the
   pixels of a picture. A reader calls getheader first, with a callback that picks out the lines it
   wants, and then fgetresolu on the same stream, which leaves the stream at the first scanline.
   The loaders take a negative result from either call as a bad file. */
extern const char HDRSTR[];
extern const char FMTSTR[];
extern const char TMSTR[];
extern const char GMTSTR[];
extern const char BIGEND[];

#define MAXLINE 2048   /* header line buffer */
#define MAXFMTLEN 64   /* format name buffer */
#define COLRFMT "32-bit_rle_rgbe"
#define CIEFMT "32-bit_rle_xyze"

/* Resolution orientation flags */
#define XDECR 1
#define YDECR 2
#define YMAJOR 4
#define PIXSTANDARD (YMAJOR | YDECR)
#define RESOLU_BUFLEN 32

typedef struct {
    int rt;      /* orientation flags */
    int xr, yr;  /* x and y resolution */
} RESOLU;

/* p is the caller's own pointer given to getheader, so a callback can collect results without
   globals. */
typedef int gethfunc(char *line, void *p);

int getheader(FILE *fp, gethfunc *f, void *p);
void newheader(const char *s, FILE *fp);
int headidval(char *r, size_t rsize, const char *s);
int formatval(char fmt[MAXFMTLEN], const char *s);
void fputformat(const char *s, FILE *fp);
int dateval(time_t *t, const char *s);
int gmtval(time_t *t, const char *s);
void fputdate(time_t t, FILE *fp);
void fputnow(FILE *fp);
int isbigendian(const char *s);
int nativebigendian(void);
void fputendian(FILE *fp);
void printargs(int ac, char **av, FILE *fp);
int checkheader(FILE *fin, char fmt[MAXFMTLEN], FILE *fout);
int globmatch(const char *p, const char *s);

void fputresolu(int ord, int sl, int ns, FILE *fp);
char *resolu2str(char buf[RESOLU_BUFLEN], const RESOLU *rp);
int fgetresolu(int *sl, int *ns, FILE *fp);
int str2resolu(RESOLU *rp, const char *buf);

#ifdef __cplusplus
}
#endif
#endif
