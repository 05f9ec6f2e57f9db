/* Views of pictures: the -v options and the projections they describe. */
#include "view.h"

#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "words.h"

/* Absolute tolerance, shared by lengths, degrees and cosines alike. An aft distance up to this
   counts as 0, which means no far clipping. */
#define FTINY 1e-6
#define DEG (M_PI / 180.)

/* The spans at the end stay zero here. viewloc divides by their squares, so a copy has to go
   through setview before it can be used for projection. */
const ViewParams stdview = {VT_PER, {0., 0., 0.}, {0., 1., 0.}, {0., 0., 1.},
                            1., 45., 45., 0., 0., 0., 0.,
                            {0., 0., 0.}, {0., 0., 0.}, 0., 0.};

/* isview accepts header lines that begin with this name, so setting it decides which extra command
   lines count as views. */
const char *progname = "Brevantoria";

/* White space ends a word as well as the null, because sscanview passes pointers into a line that
   is not split. The cast keeps isspace defined for characters with the high bit set. */
static int wordEnd(char c) { return c == '\0' || isspace((unsigned char)c); }

static void readVec(FVECT v, char *av[])
{
    v[0] = atof(av[0]);
    v[1] = atof(av[1]);
    v[2] = atof(av[2]);
}

/* Returns how many words after the option were used, or -1 with the view untouched when av[0] is
   not a valid view option. Thus -vtl gives 0, -vh 40 gives 1 and -vp 0 0 0 gives 3. */
int getviewopt(ViewParams *v, int ac, char *av[])
{
    /* The test for an empty option letter also protects the strchr calls below, which would find a
       null character at the end of their strings. */
    if (ac <= 0 || av[0][0] != '-' || av[0][1] != 'v' || av[0][2] == '\0')
        return -1;
    char opt = av[0][2];
    if (opt == 't') {
        if (wordEnd(av[0][3]) || !wordEnd(av[0][4]))
            return -1;
        /* Any letter is accepted here; setview rejects an unknown type. */
        v->type = av[0][3];
        return 0;
    }
    if (!wordEnd(av[0][3]))
        return -1;
    const char *want = strchr("pdu", opt) ? "fff" : "f";
    if (!strchr("pduhvsloa", opt) || badarg(ac - 1, av + 1, want))
        return -1;
    switch (opt) {
    case 'p': readVec(v->origin, av + 1); return 3;
    /* The length of the typed vector carries the view distance. Distance restarts at 1 and setview
       multiplies it by that length, so -vd 0 2 0 ends as direction 0 1 0 and distance 2. */
    case 'd': readVec(v->direction, av + 1); v->distance = 1.; return 3;
    case 'u': readVec(v->up, av + 1); return 3;
    case 'h': v->hsize = atof(av[1]); return 1;
    case 'v': v->vsize = atof(av[1]); return 1;
    case 's': v->hshift = atof(av[1]); return 1;
    case 'l': v->vshift = atof(av[1]); return 1;
    case 'o': v->fore = atof(av[1]); return 1;
    default: v->aft = atof(av[1]); return 1;
    }
}

static const char *skipSpace(const char *s)
{
    while (isspace((unsigned char)*s))
        s++;
    return s;
}

/* Applies each view option found in s to v and returns their number. Fields that no option names
   keep their values, so several lines can build up one view. */
int sscanview(ViewParams *v, const char *s)
{
    int nvopts = 0;
    s = skipSpace(s);
    while (*s) {
        /* Four words hold the longest option, a letter and three numbers. The pointers lead into s
           itself, and each word runs on into the rest of the line. */
        char *av[4];
        int ac = 0;
        do {
            /* Words before the first one with a dash are skipped, such as a program name. */
            if (ac || *s == '-')
                av[ac++] = (char *)s;
            while (*s && !isspace((unsigned char)*s))
                s++;
            s = skipSpace(s);
        } while (*s && ac < 4);
        if (ac == 0)
            break;
        int n = getviewopt(v, ac, av);
        if (n >= 0) {
            nvopts++;
            /* Go back to the first word that was read ahead but not used. For "-vh 40 -vv 30" all
               four words are collected, n is 1, and scanning resumes at -vv. With no words left
               over, s is already in the right place. */
            if (n + 1 < ac)
                s = av[n + 1];
        } else if (ac > 1)
            s = av[1];
    }
    return nvopts;
}

static int differs(double a, double b) { return fabs(a - b) > FTINY; }

/* Needs a terminated string in buf. Three values are passed every time; a format with one
   conversion ignores the other two. */
static void appendf(char *buf, size_t size, const char *fmt, double a, double b,
                    double c)
{
    size_t n = strlen(buf);
    snprintf(buf + n, size - n, fmt, a, b, c);
}

/* Lists only what differs from stdview, so the standard view gives an empty string. The result is
   a static buffer that the next call overwrites. */
char *viewopt(const ViewParams *v)
{
    /* Ample room: a %.6g number takes at most 13 characters, so all options together stay near
       250. */
    static char buf[640];
    const ViewParams *sv = &stdview;
    buf[0] = '\0';
    if (v->type != sv->type) {
        size_t n = strlen(buf);
        snprintf(buf + n, sizeof buf - n, " -vt%c", v->type);
    }
    if (differs(v->origin[0], sv->origin[0]) || differs(v->origin[1], sv->origin[1]) ||
        differs(v->origin[2], sv->origin[2]))
        appendf(buf, sizeof buf, " -vp %.6g %.6g %.6g", v->origin[0], v->origin[1],
                v->origin[2]);
    /* A changed distance alone also needs -vd, since it is written as the length of the direction.
       The product is the same before and after setview. */
    if (differs(v->distance, sv->distance) ||
        differs(v->direction[0], sv->direction[0]) ||
        differs(v->direction[1], sv->direction[1]) ||
        differs(v->direction[2], sv->direction[2]))
        appendf(buf, sizeof buf, " -vd %.6g %.6g %.6g", v->direction[0] * v->distance,
                v->direction[1] * v->distance, v->direction[2] * v->distance);
    if (differs(v->up[0], sv->up[0]) || differs(v->up[1], sv->up[1]) ||
        differs(v->up[2], sv->up[2]))
        appendf(buf, sizeof buf, " -vu %.6g %.6g %.6g", v->up[0], v->up[1], v->up[2]);
    const struct {
        const char *fmt;
        double val, std;
    } singles[] = {{" -vh %.6g", v->hsize, sv->hsize}, {" -vv %.6g", v->vsize, sv->vsize},
                   {" -vo %.6g", v->fore, sv->fore},   {" -va %.6g", v->aft, sv->aft},
                   {" -vs %.6g", v->hshift, sv->hshift}, {" -vl %.6g", v->vshift, sv->vshift}};
    for (size_t i = 0; i < sizeof singles / sizeof singles[0]; i++)
        if (differs(singles[i].val, singles[i].std))
            appendf(buf, sizeof buf, singles[i].fmt, singles[i].val, 0., 0.);
    return buf;
}

/* Unlike viewopt, writes defaults too, so the reader's starting view does not matter for these
   options. No newline is added. */
void fprintview(const ViewParams *v, FILE *fp)
{
    fprintf(fp, " -vt%c", v->type);
    fprintf(fp, " -vp %.6g %.6g %.6g", v->origin[0], v->origin[1], v->origin[2]);
    fprintf(fp, " -vd %.6g %.6g %.6g", v->direction[0] * v->distance,
            v->direction[1] * v->distance, v->direction[2] * v->distance);
    fprintf(fp, " -vu %.6g %.6g %.6g", v->up[0], v->up[1], v->up[2]);
    fprintf(fp, " -vh %.6g -vv %.6g", v->hsize, v->vsize);
    fprintf(fp, " -vo %.6g -va %.6g", v->fore, v->aft);
    fprintf(fp, " -vs %.6g -vl %.6g", v->hshift, v->vshift);
}

static int finiteVec(const FVECT a)
{
    return isfinite(a[0]) && isfinite(a[1]) && isfinite(a[2]);
}

static void scaleVec(FVECT a, double f)
{
    a[0] *= f;
    a[1] *= f;
    a[2] *= f;
}

/* Image sizes of the view's type; a message when a size is out of range. */
static const char *typeSizes(ViewParams *v, double *h, double *vv)
{
    static const char hmsg[] = "illegal horizontal view size";
    static const char vmsg[] = "illegal vertical view size";
    const double hs = v->hsize, vs = v->vsize;
    /* Each type needs its own span lengths. Where viewray or fisheyeDir steps linearly across the
       picture, the unit spans are scaled to its full width and height; angular axes keep them at
       unit length. */
    switch (v->type) {
    case VT_PER:
        /* The tangent grows without bound towards 180 degrees. A 45 degree view is 2 tan(22.5),
           about 0.828, wide at unit distance. */
        if (hs >= 180. - FTINY)
            return hmsg;
        if (vs >= 180. - FTINY)
            return vmsg;
        *h = 2. * tan(hs * DEG / 2.);
        *vv = 2. * tan(vs * DEG / 2.);
        scaleVec(v->hspan, *h);
        scaleVec(v->vspan, *vv);
        return NULL;
    /* Sizes are lengths in the scene here, not angles, so there is no upper limit. */
    case VT_PAR:
        *h = hs;
        *vv = vs;
        scaleVec(v->hspan, *h);
        scaleVec(v->vspan, *vv);
        return NULL;
    case VT_CYL:
        if (hs > 360. + FTINY)
            return hmsg;
        if (vs >= 180. - FTINY)
            return vmsg;
        *h = hs * DEG;
        *vv = 2. * tan(vs * DEG / 2.);
        /* Only the vertical span is scaled: viewray turns the unit hspan by the sine and cosine of
           the horizontal angle. */
        scaleVec(v->vspan, *vv);
        return NULL;
    case VT_HEM:
        if (hs > 180. + FTINY)
            return hmsg;
        if (vs > 180. + FTINY)
            return vmsg;
        *h = 2. * sin(hs * DEG / 2.);
        *vv = 2. * sin(vs * DEG / 2.);
        scaleVec(v->hspan, *h);
        scaleVec(v->vspan, *vv);
        return NULL;
    case VT_ANG:
        if (hs > 360. + FTINY)
            return hmsg;
        if (vs > 360. + FTINY)
            return vmsg;
        *h = hs * DEG;
        *vv = vs * DEG;
        return NULL;
    case VT_PLS:
        /* At 360 degrees the divisor 1 + cos(180) would be 0. A size of 180 gives 2, so the
           picture edge lies at radius 1, which fisheyeDir maps to 90 degrees off the axis. */
        if (hs >= 360. - FTINY)
            return hmsg;
        if (vs >= 360. - FTINY)
            return vmsg;
        *h = 2. * sin(hs * DEG / 2.) / (1. + cos(hs * DEG / 2.));
        *vv = 2. * sin(vs * DEG / 2.) / (1. + cos(vs * DEG / 2.));
        return NULL;
    default:
        return "unknown view type";
    }
}

/* Checks the view and derives the spans that viewray and viewloc use; returns NULL or a message.
   An error can leave v partly changed. Repeating the call is harmless, because the direction then
   has length 1 and the distance is multiplied by 1. */
const char *setview(ViewParams *v)
{
    static const char clipmsg[] = "illegal fore/aft clipping plane";
    if (!isfinite(v->fore) || !isfinite(v->aft) || v->fore < -FTINY)
        return clipmsg;
    /* An aft of 0 means no far limit, so it is not compared with fore. */
    if (v->aft < -FTINY || (v->aft > FTINY && v->fore >= v->aft))
        return clipmsg;
    if (!isfinite(v->distance) || v->distance <= FTINY)
        return "illegal view distance";
    if (!finiteVec(v->origin))
        return "illegal view point";
    if (!isfinite(v->hshift) || !isfinite(v->vshift))
        return "illegal view shift";
    if (!finiteVec(v->direction))
        return "zero view direction";
    double len = normalize(v->direction);
    if (len == 0.)
        return "zero view direction";
    v->distance *= len;
    if (!finiteVec(v->up) || normalize(v->up) == 0.)
        return "zero view up vector";
    /* The order of the factors sets the handedness: direction 0 1 0 with up 0 0 1 gives hspan 1 0
       0, to the right. The second product gives vspan 0 0 1; it is already of unit length, and
       square to the direction even if up is not. */
    fcross(v->hspan, v->direction, v->up);
    if (normalize(v->hspan) == 0.)
        return "view up parallel to view direction";
    fcross(v->vspan, v->hspan, v->direction);
    /* Written as a negation so that NaN is rejected too. */
    if (!(v->hsize > FTINY) || !isfinite(v->hsize))
        return "illegal horizontal view size";
    if (!(v->vsize > FTINY) || !isfinite(v->vsize))
        return "illegal vertical view size";
    double h = 0., vv = 0.;
    const char *err = typeSizes(v, &h, &vv);
    if (err != NULL)
        return err;
    v->hspan2 = h * h;
    v->vspan2 = vv * vv;
    return NULL;
}

/* Pixel aspect is va times width over height. If *ap is not set it is computed from the
   resolution; otherwise one side shrinks so the picture fits the given size. With va 1 and *ap 1,
   512 by 400 becomes 400 by 400. */
void normaspect(double va, double *ap, int *xp, int *yp)
{
    if (*ap <= FTINY)
        *ap = va * *xp / *yp;
    else if (va * *xp > *ap * *yp)
        *xp = (int)(*yp / va * *ap + .5);
    else
        *yp = (int)(*xp * va / *ap + .5);
}

static double clipLength(const ViewParams *v)
{
    return v->aft > FTINY ? v->aft - v->fore : 0.;
}

/* Ray through (x, y) offsets for the fisheye and hemispherical types. */
static int fisheyeDir(FVECT dir, const ViewParams *v, double x, double y)
{
    double z, s;
    switch (v->type) {
    case VT_HEM:
        /* Both spans have their full width, so this is 1 minus the squared distance from the axis
           on a unit sphere. At 180 degrees the corner x = y = .5 gives 1 - 1 - 1 = -1: it lies
           outside the disc and has no ray. */
        z = 1. - x * x * v->hspan2 - y * y * v->vspan2;
        if (z < 0.)
            return 0;
        z = sqrt(z);
        for (int i = 0; i < 3; i++)
            dir[i] = z * v->direction[i] + x * v->hspan[i] + y * v->vspan[i];
        return 1;
    case VT_ANG: {
        /* Scales the offsets so that r = 1 is 180 degrees off the axis; beyond that there is no
           direction. */
        x *= v->hsize / 180.;
        y *= v->vsize / 180.;
        double r = sqrt(x * x + y * y);
        if (r > 1.)
            return 0;
        z = cos(M_PI * r);
        /* s is sin(pi r) / r, which tends to pi at the centre, where the division would fail. */
        s = r <= FTINY ? M_PI : sqrt(1. - z * z) / r;
        for (int i = 0; i < 3; i++)
            dir[i] = z * v->direction[i] + s * x * v->hspan[i] + s * y * v->vspan[i];
        return 1;
    }
    default: { /* VT_PLS */
        x *= sqrt(v->hspan2);
        y *= sqrt(v->vspan2);
        double d = x * x + y * y;
        z = (1. - d) / (1. + d);
        for (int i = 0; i < 3; i++)
            dir[i] = z * v->direction[i] + (1. + z) * (x * v->hspan[i] + y * v->vspan[i]);
        return 1;
    }
    }
}

/* Takes a picture position from 0 to 1 and returns the ray length up to the aft limit, 0 for no
   limit, or -1 when there is no ray. The view must have passed setview. */
double viewray(FVECT orig, FVECT dir, const ViewParams *v, double x, double y)
{
    x += v->hshift - .5;
    y += v->vshift - .5;
    double d;
    switch (v->type) {
    case VT_PAR:
        for (int i = 0; i < 3; i++) {
            orig[i] = v->origin[i] + v->fore * v->direction[i] + x * v->hspan[i] +
                      y * v->vspan[i];
            dir[i] = v->direction[i];
        }
        return clipLength(v);
    case VT_PER:
    case VT_CYL:
        if (v->type == VT_PER)
            for (int i = 0; i < 3; i++)
                dir[i] = v->direction[i] + x * v->hspan[i] + y * v->vspan[i];
        else {
            double a = x * v->hsize * DEG;
            for (int i = 0; i < 3; i++)
                dir[i] = cos(a) * v->direction[i] + sin(a) * v->hspan[i] +
                         y * v->vspan[i];
        }
        /* Must come before normalize: dir still advances one unit along the view direction (for
           VT_CYL, away from the axis), so fore times dir lands on the fore surface. */
        fvsum(orig, v->origin, dir, v->fore);
        d = normalize(dir);
        /* Turns depth into length along the slanted ray. At the side of a 45 degree view d is
           about 1.082, so a depth of 9 becomes about 9.74. */
        return v->aft > FTINY ? (v->aft - v->fore) * d : 0.;
    case VT_HEM:
    case VT_ANG:
    case VT_PLS:
        if (!fisheyeDir(dir, v, x, y))
            return -1.;
        fvsum(orig, v->origin, dir, v->fore);
        return clipLength(v);
    default:
        return -1.;
    }
}

/* Position on a fisheye ('a' or 's') of a normalised displacement; 0 when none. */
static int fisheyeLoc(FVECT ip, const ViewParams *v, const FVECT disp)
{
    double k = fdot(disp, v->direction);
    if (k >= 1. - FTINY)
        return 1;
    if (v->type == VT_ANG) {
        if (k <= -(1. - FTINY)) {
            /* Straight behind, every sideways direction is equally right, so the point goes to the
               right-hand side of the 180 degree circle. */
            ip[0] += 180. / v->hsize;
            return 1;
        }
        /* Degrees off the axis divided by the sine of that angle. A point 90 degrees to the right
           with hsize 180 has f = 90 and moves by 90 / 180 = .5, to the edge. */
        double f = acos(k) / DEG / sqrt(1. - k * k);
        ip[0] += fdot(disp, v->hspan) * f / v->hsize;
        ip[1] += fdot(disp, v->vspan) * f / v->vsize;
        return 1;
    }
    if (k <= -(1. - FTINY))
        return 0;
    ip[0] += fdot(disp, v->hspan) / ((1. + k) * sqrt(v->hspan2));
    ip[1] += fdot(disp, v->vspan) / ((1. + k) * sqrt(v->vspan2));
    return 1;
}

/* Inverse of viewray: ip gets the picture position and the distance past the fore surface. Returns
   0 if the point has no position, otherwise VL_ flags. */
int viewloc(FVECT ip, const ViewParams *v, const FVECT p)
{
    FVECT disp;
    int flags = VL_GOOD;
    double d, a, b;
    for (int i = 0; i < 3; i++)
        disp[i] = p[i] - v->origin[i];
    switch (v->type) {
    case VT_PAR:
        ip[2] = fdot(disp, v->direction) - v->fore;
        break;
    case VT_PER:
        d = fdot(disp, v->direction);
        /* Tested on the depth d, since ip[2] is measured along the ray and is longer off the axis. */
        if (v->aft > FTINY && d >= v->aft)
            flags |= VL_BEYOND;
        ip[2] = sqrt(fdot(disp, disp));
        if (d < -FTINY) {
            ip[2] = -ip[2];
            /* Dividing by the positive depth keeps points behind the eye from being mirrored; the
               sign of ip[2] records the side. */
            d = -d;
        }
        if (fabs(d) <= FTINY)
            return 0;
        scaleVec(disp, 1. / d);
        /* With distance 5, depth 4 and fore 1 this gives 5 * (1 - 1/4) = 3.75. A point behind has
           a negative ip[2], and copysign makes fore add to its distance. */
        ip[2] *= 1. - v->fore / copysign(d, ip[2]);
        break;
    case VT_HEM:
        d = normalize(disp);
        ip[2] = fdot(disp, v->direction) < 0. ? -d : d;
        ip[2] -= v->fore;
        break;
    case VT_CYL:
        a = fdot(disp, v->hspan);
        b = fdot(disp, v->direction);
        /* On the axis of the cylinder there is no horizontal angle, and d below would be 0. */
        if (a * a + b * b <= 1e-12)
            return 0;
        ip[0] = atan2(a, b) / DEG / v->hsize + .5 - v->hshift;
        if (v->aft > FTINY && a * a + b * b >= v->aft * v->aft)
            flags |= VL_BEYOND;
        d = sqrt(a * a + b * b);
        ip[1] = fdot(disp, v->vspan) / d / v->vspan2 + .5 - v->vshift;
        ip[2] = sqrt(fdot(disp, disp)) * (1. - v->fore / d);
        goto flags;
    case VT_ANG:
    case VT_PLS:
        ip[0] = .5 - v->hshift;
        ip[1] = .5 - v->vshift;
        ip[2] = normalize(disp) - v->fore;
        if (!fisheyeLoc(ip, v, disp))
            return 0;
        goto flags;
    default:
        return 0;
    }
    /* For these types a span is as long as the picture is wide, so dividing by its square gives a
       fraction of the width. */
    ip[0] = fdot(disp, v->hspan) / v->hspan2 + .5 - v->hshift;
    ip[1] = fdot(disp, v->vspan) / v->vspan2 + .5 - v->vshift;
flags:
    /* Also covers points in front of the eye but nearer than fore. */
    if (ip[2] <= 0.)
        flags |= VL_BEHIND;
    else if (v->type != VT_PER && v->type != VT_CYL && v->aft > FTINY &&
             ip[2] >= v->aft - v->fore)
        flags |= VL_BEYOND;
    /* The edges themselves count as outside, and so does NaN, because the comparison is negated. */
    if (!(ip[0] > 0. && ip[0] < 1. && ip[1] > 0. && ip[1] < 1.))
        flags |= VL_OUTSIDE;
    return flags;
}

/* px runs along a scanline and py counts scanlines. They are swapped into x and y first, as the
   flips use the size of the real axis. With xr 4, x 0 gives .125, the pixel's centre, or .875 with
   XDECR. */
void pix2loc(double loc[2], const RESOLU *rp, int px, int py)
{
    int x = px, y = py;
    if (!(rp->rt & YMAJOR)) {
        x = py;
        y = px;
    }
    if (rp->rt & XDECR)
        x = rp->xr - 1 - x;
    if (rp->rt & YDECR)
        y = rp->yr - 1 - y;
    loc[0] = (x + .5) / rp->xr;
    loc[1] = (y + .5) / rp->yr;
}

void loc2pix(int pp[2], const RESOLU *rp, double lx, double ly)
{
    /* The cast truncates towards 0, so negative positions get one less: -0.25 pixels becomes -1,
       not 0. Nothing is clamped, and a position of 1 gives xr, one past the last pixel. */
    int x = (int)(lx * rp->xr) - (lx < 0.);
    int y = (int)(ly * rp->yr) - (ly < 0.);
    if (rp->rt & XDECR)
        x = rp->xr - 1 - x;
    if (rp->rt & YDECR)
        y = rp->yr - 1 - y;
    /* The swap comes after the flips, the reverse of the order in pix2loc. */
    if (rp->rt & YMAJOR) {
        pp[0] = x;
        pp[1] = y;
    } else {
        pp[0] = y;
        pp[1] = x;
    }
}

int isview(const char *s)
{
    const char *names[] = {progname, "VIEW=", "rpict", "rview", "rvu", "rpiece",
                           "pinterp"};
    s = skipSpace(s);
    const char *end = s;
    while (*end && !isspace((unsigned char)*end))
        end++;
    const char *base = s;
    /* Only slashes in the first word count, so /usr/bin/rpict is compared as rpict and paths among
       its arguments have no effect. */
    for (const char *cp = s; cp < end; cp++)
        if (*cp == '/')
            base = cp + 1;
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) {
        const char *nm = strrchr(names[i], '/') ? strrchr(names[i], '/') + 1 : names[i];
        size_t n = strlen(nm);
        /* Matches the start of the word only, which lets VIEW= be followed directly by options. An
           empty name would match every line, hence the test of n. */
        if (n && !strncmp(base, nm, n))
            return 1;
    }
    return 0;
}

/* Callback for getheader, with p a ViewHeaderState. Later lines override earlier ones option by
   option; ok counts the lines that set something. */
int gethview(char *s, void *p)
{
    ViewHeaderState *mv = p;
    if (isview(s) && sscanview(mv->hv, s) > 0)
        mv->ok++;
    return 0;
}

/* Returns the number of view lines in the header, 0 for none or a bad resolution line, and -1 if
   the file cannot be opened. A null name or "-" reads standard input, which is left open. v must
   hold starting values, and the caller still has to run setview. */
int viewfile(const char *fname, ViewParams *v, RESOLU *rp)
{
    FILE *fp = stdin;
    if (fname != NULL && strcmp(fname, "-") && (fp = fopen(fname, "r")) == NULL)
        return -1;
    ViewHeaderState mv = {v, 0};
    getheader(fp, gethview, &mv);
    /* The resolution line follows the header, so it can be read only after getheader. */
    if (rp != NULL) {
        char buf[RESOLU_BUFLEN];
        if (!str2resolu(rp, fgets(buf, sizeof buf, fp)))
            mv.ok = 0;
    }
    if (fp != stdin)
        fclose(fp);
    return mv.ok;
}
