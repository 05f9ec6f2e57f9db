// TIFF/EXIF/GPS tags into the image information record, and the colour
// space of 8-bit EXIF images.
#include "exif.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bvcompat.h"
#include "colormat.h"
#include "quorvex.h"

const double Kfactor = 87.0;

namespace {

const double kAngleFactor = 114.59155902616465; // 360 / pi
// A 35 mm film frame is 36 mm wide.
const double kFrame35 = 36.0;
const double kHalfFrame35 = kFrame35 / 2;

enum {
    TAGwidth = 256,
    TAGbits = 258,
    TAGdescription = 270,
    TAGmake = 271,
    TAGmodel = 272,
    TAGorientation = 274,
    TAGspp = 277,
    TAGxres = 282,
    TAGresunit = 296,
    TAGsoftware = 305,
    TAGdatetime = 306,
    TAGartist = 315,
    TAGwhitepoint = 318,
    TAGprimaries = 319,
    TAGexififd = 34665,
    TAGgpsifd = 34853,
    TAGstonits = 37439,
    TAGexptime = 33434,
    TAGfnumber = 33437,
    TAGiso = 34855,
    TAGdateorig = 36867,
    TAGdatedigit = 36868,
    TAGshutter = 37377,
    TAGaperture = 37378,
    TAGdistance = 37382,
    TAGlight = 37384,
    TAGflash = 37385,
    TAGfocal = 37386,
    TAGcomment = 37510,
    TAGcolorspace = 40961,
    TAGpixelx = 40962,
    TAGinterop = 40965,
    TAGfpxres = 41486,
    TAGfpunit = 41488,
    TAGfilesource = 41728,
    TAGexpindex = 41493,
    TAGwhitebal = 41987,
    TAGfocal35 = 41989,
    TAGgamma = 42240
};

enum {
    GPSlatref = 1,
    GPSlat = 2,
    GPSlonref = 3,
    GPSlon = 4,
    GPSaltref = 5,
    GPSalt = 6,
    GPStime = 7,
    GPSstatus = 9,
    GPSimgdirection = 17,
    GPSdestbearing = 24,
    GPSdate = 29
};

struct SensorWidth {
    const char* model;
    double mm;
};

const SensorWidth kOlympusSensors[] = {
    {"C20", 6.14}, {"C30", 7.02}, {"C40", 7.02}, {"E-10", 8.75}, {"E-20", 8.75},
};

// Values of one mapping run that are not stored in the record.
struct ExifWork {
    uint32_t exifOffset = 0;
    uint32_t gpsOffset = 0;
    long pixelWidth = 0;
    double xRes = -1;
    double unitMM = 25.4;
    long focal35 = -1;
    int sourceClass = -1;      // from FileSource, -1 when it says none
    bool haveOriginal = false; // a valid DateTimeOriginal was read
    bool exptimeTag = false;   // an ExposureTime entry, readable or not
    int latSign = 0, lonSign = 0, altSign = 0;
    bool latRead = false, lonRead = false, altRead = false;
    bool noFix = false;        // GPSStatus "V": the receiver had no position
    bool imgDirection = false; // GPSImgDirection was read
    double hours = -1, minutes = 0, seconds = 0;
    long lightSource = -1;     // LightSource, -1 when not read
    long whiteBalance = -1;    // WhiteBalance: 0 auto, 1 manual
};

// A rational with a zero denominator is a value the writer left
// undefined: no number at all, not 0.
bool readFloat(TIFFin* fin, float* v)
{
    double d;
    if (fin->GetReals(&d, 1) != 1)
        return false;
    *v = (float)d;
    return true;
}

// A count or code from 0 to most, in whatever integer type the writer
// chose (cameras store ISO, Flash and LightSource as LONG too).
bool readWhole(TIFFin* fin, int64_t most, int64_t* v)
{
    return fin->GetWhole(v) && *v >= 0 && *v <= most;
}

bool readText(TIFFin* fin, char* dst, int cap)
{
    return fin->GetData(dst, TDTascii, cap, 0, cap) > 0;
}

double unitMillimetres(long unit, double current)
{
    if (unit == 2)
        return 25.4;
    if (unit == 3)
        return 10;
    return current;
}

// EXIF adds millimetres and micrometres for the focal plane; TIFF's own
// resolution unit knows only inches and centimetres.
double focalPlaneMillimetres(long unit, double current)
{
    if (unit == 4)
        return 1;
    if (unit == 5)
        return 0.001;
    return unitMillimetres(unit, current);
}

bool readDate(TIFFin* fin, _ImgInfo* info)
{
    char date[20];
    if (!readText(fin, date, sizeof date) || !dateOK(date))
        return false;
    strlcpy(info->capdate, date, sizeof info->capdate);
    info->flags |= IIFcapdate;
    return true;
}

void appendBounded(char* field, size_t cap, const char* line, size_t len)
{
    size_t have = std::strlen(field);
    if (have + 1 >= cap)
        return;
    if (len > cap - 1 - have)
        len = cap - 1 - have;
    std::memcpy(field + have, line, len);
    field[have + len] = '\0';
}

void mapIfd0Tag(int tag, TIFFin* fin, _ImgInfo* info, ExifWork& w)
{
    switch (tag) {
    case TAGwidth:
        w.pixelWidth = (long)fin->GetInteger();
        break;
    case TAGdescription: {
        char desc[4097];
        if (readText(fin, desc, 4096))
            parseDescription(info, desc);
        break;
    }
    case TAGmake:
        readText(fin, info->make, sizeof info->make);
        break;
    case TAGmodel:
        readText(fin, info->model, sizeof info->model);
        break;
    case TAGorientation: {
        int64_t v = fin->GetInteger();
        if (v != 0) {
            info->orient = (int)v;
            if (v != 1)
                info->flags |= IIForient;
        }
        break;
    }
    case TAGxres:
        w.xRes = fin->GetReal();
        break;
    case TAGresunit:
        w.unitMM = unitMillimetres((long)fin->GetInteger(), w.unitMM);
        break;
    case TAGsoftware:
        readText(fin, info->version, sizeof info->version);
        break;
    case TAGdatetime:
        readDate(fin, info);
        break;
    case TAGartist:
        if (readText(fin, info->owner, sizeof info->owner) && cleanString(info->owner))
            info->flags |= IIFowner;
        break;
    case TAGexififd:
        fin->GetOffset(&w.exifOffset);
        break;
    case TAGgpsifd:
        fin->GetOffset(&w.gpsOffset);
        break;
    case TAGstonits:
        info->stonits = (float)fin->GetReal();
        if (info->stonits > 0)
            info->flags |= IIFstonits;
        break;
    }
}

void finishIfd0(_ImgInfo* info, const ExifWork& w)
{
    bool version = cleanString(info->version);
    if (!version)
        strlcpy(info->version, "v.0", sizeof info->version);
    bool make = cleanString(info->make);
    bool model = cleanString(info->model);
    // Each counts alone: a camera may leave its model empty, an editor
    // writes only its name.
    if (make || model || version)
        info->flags |= IIFsource;
    if (w.xRes > 0) {
        info->xdensity = (float)(w.xRes * 25.4 / w.unitMM);
        info->flags |= IIFxdensity;
    }
}

// The comment counts only with the character code "ASCII\0\0\0".
void mapUserComment(TIFFin* fin, _ImgInfo* info)
{
    char buf[2048];
    if (fin->GetData(buf, TDTany, 2046, 0, 2046) <= 0)
        return;
    long len = fin->lastBytes;
    if (len <= 8 || std::memcmp(buf, "ASCII\0\0\0", 8) != 0)
        return;
    while (len > 8 && std::isspace((unsigned char)buf[len - 1]))
        --len;
    buf[len] = '\n';
    buf[len + 1] = '\0';
    const char* text = buf + 8;
    while (std::isspace((unsigned char)*text))
        ++text;
    if (*text == '\0')
        return;
    strlcat(info->comments, text, sizeof info->comments);
    info->flags |= IIFcomments;
}

void mapExposure(int tag, TIFFin* fin, _ImgInfo* info, ExifWork& w)
{
    float v;
    int64_t n;
    switch (tag) {
    case TAGexptime:
        w.exptimeTag = true;
        if (readFloat(fin, &v) && v >= 2e-5f && v <= 3600) {
            info->exptime = v;
            info->flags |= IIFexptime;
        }
        break;
    case TAGfnumber:
        if (readFloat(fin, &v) && v >= 1 && v <= 128) {
            info->aperture = v;
            info->flags |= IIFaperture;
        }
        break;
    case TAGiso:
        if (readWhole(fin, UINT32_MAX, &n) && n != 0) {
            info->asa = (float)n;
            info->flags |= IIFasa;
        }
        break;
    // A camera that wrote an exposure of 0 (it knew none) writes the
    // shutter value 0 beside it: that is no second-long exposure.
    case TAGshutter:
        if (!(info->flags & IIFexptime) && readFloat(fin, &v) && v >= -11.8f && v <= 15.6f &&
            !(v == 0 && w.exptimeTag)) {
            info->exptime = (float)std::pow(0.5, v);
            info->flags |= IIFexptime;
        }
        break;
    case TAGaperture:
        if (!(info->flags & IIFaperture) && readFloat(fin, &v) && v != 0 && v <= 14) {
            info->aperture = (float)std::pow(2.0, v / 2.0);
            info->flags |= IIFaperture;
        }
        break;
    case TAGexpindex:
        if (!(info->flags & IIFasa) && readFloat(fin, &v) && v >= 1 && v <= 100000) {
            info->asa = v;
            info->flags |= IIFasa;
        }
        break;
    }
}

// EXIF marks an infinite distance by a numerator of 0xFFFFFFFF and an
// unknown one by 0; exiftool writes infinity as 1/0.
void mapDistance(TIFFin* fin, _ImgInfo* info)
{
    uint32_t num, den;
    double d;
    if (fin->GetRational(&num, &den))
        d = num == 0xFFFFFFFFu || (den == 0 && num != 0) ? HUGE_VAL
                                                         : den == 0 ? 0 : (double)num / den;
    else
        d = fin->GetReal();
    if (d > 0) {
        info->focus = (float)d;
        info->flags |= IIFfocus;
    }
}

// FileSource: 1 a film scanner, 2 a scanner of prints, 3 a digital
// camera; -1 for any other value.
int fileSourceClass(TIFFin* fin)
{
    uint8_t b;
    if (fin->GetData(&b, TDTany, 1, 0, 1) != 1)
        return -1;
    switch (b) {
    case 1:
        return IISfilm;
    case 2:
        return IISscanner;
    case 3:
        return IISdigicam;
    default:
        return -1;
    }
}

void mapExifTag(int tag, TIFFin* fin, _ImgInfo* info, ExifWork& w)
{
    int64_t s;
    switch (tag) {
    case TAGdatetime:
        if (!(info->flags & IIFcapdate))
            readDate(fin, info);
        break;
    // The picture was taken at DateTimeOriginal; DateTimeDigitized may be
    // a scan, an import or a phone's placeholder.
    case TAGdateorig:
        if (readDate(fin, info))
            w.haveOriginal = true;
        break;
    case TAGdatedigit:
        if (!w.haveOriginal)
            readDate(fin, info);
        break;
    case TAGdistance:
        mapDistance(fin, info);
        break;
    case TAGlight:
        if (readWhole(fin, UINT16_MAX, &s))
            w.lightSource = s;
        break;
    case TAGwhitebal:
        if (readWhole(fin, UINT16_MAX, &s))
            w.whiteBalance = s;
        break;
    case TAGflash:
        if (readWhole(fin, UINT16_MAX, &s)) {
            info->flash = (int)s;
            info->flags |= IIFflash;
        }
        break;
    case TAGfocal:
        info->focallen = (float)fin->GetReal();
        if (info->focallen > 1)
            info->flags |= IIFfocallen;
        break;
    case TAGcomment:
        mapUserComment(fin, info);
        break;
    case TAGpixelx:
        w.pixelWidth = (long)fin->GetInteger();
        break;
    case TAGfpxres:
        w.xRes = fin->GetReal();
        break;
    case TAGfpunit:
        if (readWhole(fin, UINT16_MAX, &s))
            w.unitMM = focalPlaneMillimetres((long)s, w.unitMM);
        break;
    case TAGfocal35:
        w.focal35 = (long)fin->GetInteger();
        break;
    case TAGfilesource:
        w.sourceClass = fileSourceClass(fin);
        break;
    default:
        mapExposure(tag, fin, info, w);
    }
}

double sensorWidth(const _ImgInfo* info)
{
    if (std::strncmp(info->make, "OLYMPUS", 7) != 0)
        return 0;
    for (const SensorWidth& s : kOlympusSensors)
        if (std::strncmp(info->model, s.model, std::strlen(s.model)) == 0)
            return s.mm;
    return 0;
}

// One field for two tags, read as exiftool reads them: a light source
// that is known names it; LightSource 0 is "unknown", not "auto"; the
// WhiteBalance tag tells auto from manual when no light source is named.
void setWhiteBalance(_ImgInfo* info, const ExifWork& w)
{
    long code = -1;
    if (w.lightSource > 0)
        code = w.lightSource;
    else if (w.whiteBalance == 0)
        code = 0;
    else if (w.whiteBalance == 1)
        code = PDBwhiteBalManual;
    if (code < 0)
        return;
    info->whitebal = (int)code;
    info->flags |= IIFwhitebal;
}

void deriveValues(_ImgInfo* info, ExifWork& w)
{
    setWhiteBalance(info, w);
    if (w.xRes <= 0 && (info->flags & IIFsource)) {
        w.unitMM = 1;
        double mm = sensorWidth(info);
        if (mm > 0)
            w.xRes = w.pixelWidth / mm;
    }
    if ((info->flags & IIFfocallen) && w.pixelWidth != 0 && w.xRes > 0) {
        info->xangle = (float)(kAngleFactor *
                               std::atan((w.unitMM * 0.5 / w.xRes) * w.pixelWidth / info->focallen));
        info->flags |= IIFxangle;
    } else if (w.focal35 > 0) {
        info->xangle = (float)(kAngleFactor * std::atan(kHalfFrame35 / w.focal35));
        info->flags |= IIFxangle;
        if (w.xRes > 0 && !(info->flags & IIFfocallen) && w.pixelWidth != 0) {
            info->focallen = (float)((w.focal35 / kFrame35 * w.unitMM / w.xRes) * w.pixelWidth);
            info->flags |= IIFfocallen;
        }
    }
    if ((info->flags & 0x1c02) == 0x1c00) {
        info->stonits = (float)(info->aperture * info->aperture * Kfactor /
                                (info->asa * info->exptime));
        info->flags |= IIFstonits;
    }
}

// Degrees, minutes and seconds; a 0/0 among them (a receiver without a
// fix) leaves the coordinate unread.
bool readDegrees(TIFFin* fin, float* out)
{
    double d[3];
    if (fin->GetReals(d, 3) != 3)
        return false;
    float v[3] = {(float)d[0], (float)d[1], (float)d[2]};
    *out = v[0] + v[1] / 60.0f + v[2] / 3600.0f;
    return true;
}

int refSign(TIFFin* fin, char negative, int current)
{
    char ref[16];
    if (!readText(fin, ref, sizeof ref))
        return current;
    return ref[0] == negative ? -1 : 1;
}

void mapGpsTime(TIFFin* fin, ExifWork& w)
{
    double t[3];
    if (fin->GetReals(t, 3) == 3) {
        w.hours = t[0];
        w.minutes = t[1];
        w.seconds = t[2];
    } else {
        w.hours = -1;
    }
}

// GPSDestBearing points at a destination, not along the camera's view:
// it stands in only when GPSImgDirection is absent.
void mapBearing(int tag, TIFFin* fin, _ImgInfo* info, ExifWork& w)
{
    double v;
    if ((tag == GPSdestbearing && w.imgDirection) || fin->GetReals(&v, 1) != 1 ||
        !(v >= 0 && v <= 360))
        return;
    info->bearing = (float)v;
    info->flags |= IIFbearing;
    if (tag == GPSimgdirection)
        w.imgDirection = true;
}

void mapGpsTag(int tag, TIFFin* fin, _ImgInfo* info, ExifWork& w)
{
    int64_t b;
    char status[4];
    double alt;
    switch (tag) {
    case GPSlatref:
        w.latSign = refSign(fin, 'S', w.latSign);
        break;
    case GPSlat:
        w.latRead = readDegrees(fin, &info->latitude);
        break;
    case GPSlonref:
        w.lonSign = refSign(fin, 'W', w.lonSign);
        break;
    case GPSlon:
        w.lonRead = readDegrees(fin, &info->longitude);
        break;
    case GPSaltref:
        if (readWhole(fin, UINT8_MAX, &b))
            w.altSign = b == 1 ? -1 : 1;
        break;
    case GPSalt:
        w.altRead = fin->GetReals(&alt, 1) == 1;
        if (w.altRead)
            info->altitude = (float)alt;
        break;
    case GPStime:
        mapGpsTime(fin, w);
        break;
    case GPSstatus:
        w.noFix = readText(fin, status, sizeof status) && status[0] == 'V';
        break;
    case GPSimgdirection:
    case GPSdestbearing:
        mapBearing(tag, fin, info, w);
        break;
    case GPSdate:
        readText(fin, info->gmtdate, sizeof info->gmtdate);
        break;
    }
}

// Rounds a time field, refusing values outside [0, limit].
bool roundField(double v, int limit, int* out)
{
    if (!(v >= 0) || v + 0.5 >= limit + 1)
        return false;
    *out = (int)(v + 0.5);
    return true;
}

// Zero degrees south is 0, not -0 (which prints as "-0").
float signedValue(float v, int sign)
{
    return v == 0 ? 0.f : sign < 0 ? -v : v;
}

void finishGps(_ImgInfo* info, const ExifWork& w)
{
    // A reference letter alone, or an empty one, says nothing of where;
    // a position off the globe is a damaged one.
    if (w.latRead && w.lonRead && !w.noFix && std::fabs(info->latitude) <= 90 &&
        std::fabs(info->longitude) <= 180) {
        info->latitude = signedValue(info->latitude, w.latSign);
        info->longitude = signedValue(info->longitude, w.lonSign);
        info->flags |= IIFlatlong;
    }
    // Below the deepest sea floor or above where the air ends is no place
    // a camera was: a damaged value (4294967295 for a wrapped -1, say).
    if (w.altRead && info->altitude <= 100000.f &&
        (w.altSign < 0 ? info->altitude : -info->altitude) <= 11000.f) {
        info->altitude = signedValue(info->altitude, w.altSign);
        info->flags |= IIFaltitude;
    }
    // Some cameras write the whole "year:month:day hour:minute:second"
    // there; its date part is the stamp.
    if (dateOK(info->gmtdate))
        info->gmtdate[10] = '\0';
    // The time goes behind a stamp of exactly year:month:day; a longer
    // one ("2014:09:259") would lose its tail there and pass as a date.
    int h, m, s;
    if (std::strlen(info->gmtdate) != 10 || w.hours < 0 || !roundField(w.hours, 23, &h) ||
        !roundField(w.minutes, 59, &m) || !roundField(w.seconds, 60, &s))
        return;
    snprintf(info->gmtdate + 10, sizeof info->gmtdate - 10, " %02d:%02d:%02d", h, m, s);
    if (dateOK(info->gmtdate))
        info->flags |= IIFgmtdate;
}

// One number of a date: white space first (blanks stand for unknown
// digits, as scanf reads them), then digits only, no sign.
bool dateNumber(const char** p, long* v)
{
    while (std::isspace((unsigned char)**p))
        ++*p;
    if (!std::isdigit((unsigned char)**p))
        return false;
    long n = 0;
    for (; std::isdigit((unsigned char)**p); ++*p)
        if (n < 100000)
            n = n * 10 + (**p - '0');
    *v = n;
    return true;
}

int daysInMonth(long year, long month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

// An impossible date (April 31, trailing garbage) is no date: it would be
// shown as a real one.
bool dateOK(const char* text)
{
    if (text == nullptr || std::strlen(text) != 19)
        return false;
    long v[6];
    // The date and the time are apart by white space, as in a scanf format.
    const char seps[6] = {':', ':', ' ', ':', ':', '\0'};
    const char* p = text;
    for (int i = 0; i < 6; ++i) {
        if (!dateNumber(&p, &v[i]))
            return false;
        if (seps[i] == ' ')
            continue;
        if (*p != seps[i])
            return false;
        if (*p)
            ++p;
    }
    return v[0] >= 1850 && v[1] >= 1 && v[1] <= 12 && v[2] >= 1 &&
           v[2] <= daysInMonth(v[0], v[1]) && v[3] <= 23 && v[4] <= 59 && v[5] <= 59;
}

void parseDescription(_ImgInfo* info, char* text)
{
    if (info == nullptr || !cleanString(text))
        return;
    size_t len = std::strlen(text);
    for (size_t i = 0; i < len; ++i)
        if (text[i] == ';')
            text[i] = '\n';
    if (text[len - 1] != '\n') {
        text[len++] = '\n';
        text[len] = '\0';
    }
    for (const char* line = text; *line;) {
        const char* end = std::strchr(line, '\n');
        size_t n = (size_t)(end - line) + 1;
        if (n > 1) {
            bool param = std::isalpha((unsigned char)line[0]) &&
                         std::memchr(line, '=', n) != nullptr;
            if (param) {
                appendBounded(info->params, sizeof info->params, line, n);
                info->flags |= IIFparams;
            } else {
                appendBounded(info->comments, sizeof info->comments, line, n);
                info->flags |= IIFcomments;
            }
        }
        line += n;
    }
}

int GetExifInfo(_ImgInfo* info, TIFFin* fin)
{
    if (info == nullptr || fin == nullptr || !fin->SetIFD(0))
        return 0;
    info->source = IISdigicam;
    info->make[0] = info->model[0] = info->version[0] = info->owner[0] = '\0';
    ExifWork w;
    for (int tag = fin->FirstTag(); tag != -1; tag = fin->NextTag())
        mapIfd0Tag(tag, fin, info, w);
    finishIfd0(info, w);
    bool exif = w.exifOffset != 0 && fin->SeekIFD(w.exifOffset);
    if (exif) {
        w.focal35 = -1;
        w.xRes = -1;
        w.unitMM = 25.4;
        for (int tag = fin->FirstTag(); tag != -1; tag = fin->NextTag())
            mapExifTag(tag, fin, info, w);
        deriveValues(info, w);
    }
    // The camera stays the stand-in for writers; the record shows none.
    if (w.sourceClass >= 0)
        info->source = w.sourceClass;
    else
        info->flags |= IIFsourceunsaid;
    // Geotagging tools add a GPS directory to files without an EXIF one.
    if (w.gpsOffset == 0 || !fin->SeekIFD(w.gpsOffset))
        return 0;
    info->gmtdate[0] = '\0';
    for (int tag = fin->FirstTag(); tag != -1; tag = fin->NextTag())
        mapGpsTag(tag, fin, info, w);
    finishGps(info, w);
    return exif ? 1 : 0;
}

namespace {

void setCS(_ImgColorSpace* cs, const _ImgColorSpace& from)
{
    *cs = from;
    cs->cstatic = 0;
}

// Primaries stored in IFD0; -1 when absent, 0 when unusable, 1 when taken.
int readPrimaries(_ImgColorSpace* cs, TIFFin* fin)
{
    if (!fin->FindTag(TAGprimaries))
        return -1;
    float p[6];
    if (fin->GetData(p, TDTfloat, 6, sizeof(float)) != 6)
        return 0;
    for (int i = 0; i < 6; ++i)
        cs->chromaticities[i / 2][i % 2] = p[i];
    float wp[2];
    if (fin->FindTag(TAGwhitepoint) && fin->GetData(wp, TDTfloat, 2, sizeof(float)) == 2) {
        cs->chromaticities[3][0] = wp[0];
        cs->chromaticities[3][1] = wp[1];
    }
    int ok = colorprimsOK(cs->chromaticities);
    if (ok == 0)
        return 0;
    if (ok < 0)
        cs->format = IPFxyz;
    return 1;
}

bool interopAdobe(TIFFin* fin)
{
    uint32_t off = 0;
    char index[8];
    return fin->GetOffset(&off, TAGinterop) && fin->SeekIFD(off) &&
           fin->GetTagValue(1, index, TDTascii, sizeof index) &&
           std::strcmp(index, "R03") == 0;
}

} // namespace

bool GetExifCS(_ImgColorSpace* cs, TIFFin* fin)
{
    if (cs == nullptr || fin == nullptr || !fin->SetIFD(0))
        return false;
    int64_t b = fin->GetInteger(TAGbits);
    int64_t s = fin->GetInteger(TAGspp);
    if (b != 0 && b != 8)
        return false;
    if (b == 8 && s != 3 && s != 1)
        return false;
    if (b == 8 && s == 1) {
        setCS(cs, ICS_Y8);
        return true;
    }
    setCS(cs, ICS_sRGB);
    int prims = s != 1 ? readPrimaries(cs, fin) : -1;
    if (prims == 0)
        return false;
    uint32_t exif = 0;
    if (!fin->GetOffset(&exif, TAGexififd) || !fin->SeekIFD(exif))
        return false;
    double gamma = fin->GetReal(TAGgamma);
    if (gamma > 0.5)
        cs->gamma = (float)gamma;
    if (prims > 0)
        return true;
    int64_t space = fin->GetInteger(TAGcolorspace);
    if (space == 1)
        return true;
    if (space == 2 || interopAdobe(fin)) {
        setCS(cs, ICS_AdobeRGB);
        return true;
    }
    return false;
}
