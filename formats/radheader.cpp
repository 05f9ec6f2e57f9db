// Radiance header lines <-> image information record.
#include "radheader.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bvcompat.h"
#include "header.h"

namespace {

bool startsWith(const char* s, const char* pre)
{
    return strncmp(s, pre, strlen(pre)) == 0;
}

// Copies s without its line end, at most size - 1 characters.
void copyLine(char* dst, size_t size, const char* s)
{
    // The span stops at the first CR or LF, or at the terminating NUL, so a line without a line
    // end is copied whole. size must be at least 1, because a NUL is written in each case.
    size_t n = strcspn(s, "\r\n");
    if (n >= size)
        n = size - 1;
    memcpy(dst, s, n);
    dst[n] = '\0';
}

// Appends line to a text field when it fits; false when it does not.
bool appendText(char* text, size_t size, const char* line)
{
    // The line goes in whole or not at all, and >= keeps one byte for the NUL: in a field of 10
    // that holds 4 characters, a line of 5 fits and one of 6 is refused.
    size_t have = strlen(text), n = strlen(line);
    if (have + n >= size)
        return false;
    memcpy(text + have, line, n + 1);
    return true;
}

bool ignoredLine(const char* line)
{
    static const char* const skip[] = {"#?",        "FORMAT=", "PIXASPECT=", "PRIMARIES=",
                                       "EXPOSURE=", "NCOMP=",  "NCOLS=",     "NROWS="};
    for (const char* pre : skip)
        if (startsWith(line, pre))
            return true;
    // A result of zero or more means that the line states a byte order.
    return isbigendian(line) >= 0;
}

// The 19 date characters after the prefix and its white space.
void copyDate(char* dst, const char* line, const char* prefix)
{
    const char* s = line + strlen(prefix);
    while (isspace((unsigned char)*s))
        s++;
    // The size of 20 is the 19 characters and the NUL, so dst must have room for 20.
    copyLine(dst, 20, s);
}

void scanSoftware(const char* line, _ImgInfo* info)
{
    info->source = IISrenderer;
    strlcpy(info->make, "LBNL", sizeof info->make);
    strlcpy(info->model, "RADIANCE", sizeof info->model);
    // The caller has matched the 19 characters of "SOFTWARE= RADIANCE ", so the scan starts behind
    // them. "SOFTWARE= RADIANCE 5.2 extra" gives version 5.2; without a digit in the rest of the
    // line the version is empty.
    const char* s = line + 19;
    while (*s && !isdigit((unsigned char)*s))
        s++;
    size_t n = strcspn(s, " \t\r\n\v\f");
    if (n >= sizeof info->version)
        n = sizeof info->version - 1;
    memcpy(info->version, s, n);
    info->version[n] = '\0';
    info->flags |= IIFsource;
}

int getInfoLine(char* line, void* p)
{
    return RHscanHeadline(line, static_cast<_ImgInfo*>(p));
}

// Lines that the picture reader takes as picture state; text from a record
// must not set them.
bool reservedLine(const char* line, size_t n)
{
    static const char* const pre[] = {"#?", "FORMAT=", "EXPOSURE=", "PRIMARIES=",
                                      "PIXASPECT=", "FRAME="};
    for (const char* p : pre)
        if (n >= strlen(p) && strncmp(line, p, strlen(p)) == 0)
            return true;
    return false;
}

bool blankLine(const char* line, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (!isspace((unsigned char)line[i]))
            return false;
    return true;
}

// Writes multi-line text line by line, leaving out empty and reserved
// lines, so that it cannot end the header or change the picture's state.
void putLines(const char* text, FILE* fp)
{
    while (*text) {
        size_t n = strcspn(text, "\n");
        if (!blankLine(text, n) && !reservedLine(text, n)) {
            size_t k = n;
            // Drops the CRs before the line feed, so text with CRLF line ends is written with
            // plain line feeds.
            while (k > 0 && text[k - 1] == '\r')
                k--;
            fwrite(text, 1, k, fp);
            putc('\n', fp);
        }
        // A last line without a line feed leaves text on the NUL, which ends the loop.
        text += n;
        if (*text == '\n')
            text++;
    }
}

// A single-line field: line ends become blanks.
void putField(const char* s, FILE* fp)
{
    for (; *s; s++)
        putc(*s == '\n' || *s == '\r' ? ' ' : *s, fp);
}

bool commentsEndHeader(const char* c)
{
    // An empty line at the start or within the text would end a picture header there.
    // RHstartHeader then leaves out the comments as a whole and does not pass them to putLines.
    if (*c == '\n' || (c[0] == '\r' && c[1] == '\n'))
        return true;
    return strstr(c, "\n\n") || strstr(c, "\n\r\n");
}

// Software is written as model, version and maker, the other sources as maker, model and version.
// What scanSoftware stores comes out as "SOFTWARE= RADIANCE 5.2 by LBNL", which begins with the
// prefix that RHscanHeadline looks for.
void putSource(const _ImgInfo* info, FILE* fp)
{
    const char* fmt = nullptr;
    const char *a = info->make, *b = info->model, *c = info->version;
    switch (info->source) {
    case IISeditor:
    case IISrenderer:
        fputs("SOFTWARE= ", fp);
        a = info->model;
        b = info->version;
        c = info->make;
        fmt = " by ";
        break;
    case IISfilm:
    case IISscanner:
        fputs("SCANNER= ", fp);
        fmt = " version ";
        break;
    case IISdigicam:
        fputs("CAMERA= ", fp);
        fmt = " version ";
        break;
    default:
        return;
    }
    putField(a, fp);
    putc(' ', fp);
    putField(b, fp);
    fputs(fmt, fp);
    putField(c, fp);
    putc('\n', fp);
}

} // namespace

// Accepts a letter, then letters, digits or underscores, optional blanks, "=" and a value. "gain =
// 2\n" passes, while "gain=\n" fails because the line feed counts as white space and no value
// follows.
bool RHisParameter(const char* line)
{
    if (!line || !isalpha((unsigned char)*line))
        return false;
    const char* s = line + 1;
    while (isalnum((unsigned char)*s) || *s == '_')
        s++;
    while (*s == ' ' || *s == '\t')
        s++;
    if (*s++ != '=')
        return false;
    while (isspace((unsigned char)*s))
        s++;
    return *s != '\0';
}

// Type l, a parallel view, has no angle and gets 0. Type v, or no type at all, takes the number
// after -vh; other types leave the angle and its flag as they were.
void RHgetAngle(_ImgInfo* info)
{
    if (!(info->flags & IIFview))
        return;
    const char* vt = strstr(info->view, "-vt");
    if (vt && vt[3] == 'l') {
        info->xangle = 0;
        info->flags |= IIFxangle;
        return;
    }
    if (vt && isalpha((unsigned char)vt[3]) && vt[3] != 'v')
        return;
    const char* vh = strstr(info->view, "-vh ");
    if (!vh)
        return;
    char* end;
    double a = strtod(vh + 4, &end);
    // strtod also accepts "inf" and "nan", and sets end to its start when it finds no number; in
    // these cases the record stays unchanged.
    if (end == vh + 4 || !std::isfinite(a))
        return;
    info->xangle = (float)a;
    info->flags |= IIFxangle;
}

// The order of the tests matters: "OWNER= x" and "LATLONG=1 2" also have the form of a parameter,
// so the named lines are tried before RHisParameter. What no other test claims becomes a comment.
int RHscanHeadline(const char* line, _ImgInfo* info)
{
    if (!line || !info || ignoredLine(line))
        return 0;
    if (startsWith(line, "SOFTWARE= RADIANCE ")) {
        scanSoftware(line, info);
    } else if (startsWith(line, "VIEW= ")) {
        // Starting at 5 keeps the blank after "=" in the view text; RHstartHeader adds a blank
        // only where the text has none.
        copyLine(info->view, sizeof info->view, line + 5);
        info->flags |= IIFview;
        RHgetAngle(info);
    } else if (dateval(nullptr, line)) {
        copyDate(info->capdate, line, TMSTR);
        info->flags |= IIFcapdate;
    } else if (gmtval(nullptr, line)) {
        copyDate(info->gmtdate, line, GMTSTR);
        info->flags |= IIFgmtdate;
    } else if (startsWith(line, "LATLONG=")) {
        float la, lo;
        // Both numbers go into locals first, so a malformed line leaves the record untouched.
        if (sscanf(line + 8, "%f %f", &la, &lo) != 2 || !std::isfinite(la) ||
            !std::isfinite(lo))
            return 0;
        info->latitude = la;
        info->longitude = lo;
        info->flags |= IIFlatlong;
    } else if (startsWith(line, "OWNER= ")) {
        copyLine(info->owner, sizeof info->owner, line + 7);
        info->flags |= IIFowner;
    } else if (RHisParameter(line)) {
        // The line keeps its line end in the field, which lets putLines split the collected text
        // into lines again.
        if (!appendText(info->params, sizeof info->params, line))
            return 0;
        info->flags |= IIFparams;
    } else {
        if (!appendText(info->comments, sizeof info->comments, line))
            return 0;
        info->flags |= IIFcomments;
    }
    return 1;
}

int RHgetInfo(FILE* fp, _ImgInfo* info)
{
    if (!fp || !info)
        return -1;
    return getheader(fp, getInfoLine, info);
}

// The flags decide which fields are written. No closing empty line is written here, so the header
// is still open for more lines on return.
void RHstartHeader(const _ImgInfo* info, FILE* fp)
{
    if (!info || !fp)
        return;
    newheader("RADIANCE", fp);
    if (info->flags & IIFsource)
        putSource(info, fp);
    if ((info->flags & IIFcomments) && !commentsEndHeader(info->comments))
        putLines(info->comments, fp);
    if (info->flags & IIFparams)
        putLines(info->params, fp);
    if (info->flags & IIFview) {
        fputs("VIEW=", fp);
        if (info->view[0] != ' ')
            putc(' ', fp);
        putField(info->view, fp);
        putc('\n', fp);
    }
    if (info->flags & IIFowner) {
        fputs("OWNER= ", fp);
        putField(info->owner, fp);
        putc('\n', fp);
    }
    if (info->flags & IIFcapdate) {
        fputs("CAPDATE= ", fp);
        putField(info->capdate, fp);
        putc('\n', fp);
    }
    if (info->flags & IIFgmtdate) {
        fputs("GMT= ", fp);
        putField(info->gmtdate, fp);
        putc('\n', fp);
    }
    if (info->flags & IIFlatlong)
        fprintf(fp, "%s %.6f %.6f\n", "LATLONG=", info->latitude, info->longitude);
}
