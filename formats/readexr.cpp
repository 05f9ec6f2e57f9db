// OpenEXR reader through the library's RGBA scanline interface, or its
// general frame buffer for float channels.
#include "readexr.h"

#include <ImfChannelList.h>
#include <ImfChromaticitiesAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>

#include <climits>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <new>
#include <string>

#include "bvcompat.h"
#include "readbuf.h"

const IRInterface IRInterfaceEXR = {
    "EXR.ilm", ERopen, nullptr, ERgetInfo, nullptr, ERtoneMapping, ERreadRec, ERclose,
};

namespace {

// Data windows beyond these are refused as hostile or absurd.
const int kMaxSide = 1 << 18;
// Keeps sums such as min.y + firstRow in SetFrameBuffer within an int, and the offsets computed
// from them within 64 bits.
const long long kMaxCoord = 1LL << 27;
const long long kMaxPixels = INT_MAX;

// Takes the library's compression numbers; 2 and 3 are the one-row and the 16-row form of ZIP and
// share a name.
const char* compressionName(int c)
{
    switch (c) {
    case 0:
        return "uncompressed";
    case 1:
        return "RLE";
    case 2:
    case 3:
        return "ZIP";
    case 4:
        return "PIZ";
    default:
        return "compressed";
    }
}

const char* channelWord(int ch)
{
    switch (ch) {
    case Imf::WRITE_R:
        return " Red";
    case Imf::WRITE_G:
        return " Green";
    case Imf::WRITE_B:
        return " Blue";
    case Imf::WRITE_RGB:
        return " RGB";
    case Imf::WRITE_A:
        return " Alpha";
    case Imf::WRITE_RGBA:
        return " RGBA";
    case Imf::WRITE_Y:
        return " Luminance";
    default:
        return " ???";
    }
}

// A file with a single colour channel counts as grey, whichever colour it is.
bool isGreyChannel(int ch)
{
    return ch == Imf::WRITE_R || ch == Imf::WRITE_G || ch == Imf::WRITE_B || ch == Imf::WRITE_Y;
}

// Both window corners are inclusive, hence the + 1. The sums are done in long long because the
// difference of two int coordinates can overflow an int.
bool absurdWindow(const Imath::Box2i& dw)
{
    const long long w = (long long)dw.max.x - dw.min.x + 1;
    const long long h = (long long)dw.max.y - dw.min.y + 1;
    return w < 1 || h < 1 || w * h > kMaxPixels || std::llabs(dw.min.x) > kMaxCoord ||
           std::llabs(dw.min.y) > kMaxCoord || std::llabs(dw.max.x) > kMaxCoord ||
           std::llabs(dw.max.y) > kMaxCoord;
}

// The file's primaries when it names usable ones, else Rec. 709; the
// answer of colorprimsOK for what the file names (1 when it names none).
// CIE XYZ data is read as Rec. 709 through xyzTo709 without adapting its
// white, as the library's own RGBtoXYZ and XYZtoRGB do: its "white"
// (1/3, 1/3) only makes the primaries matrix the identity, and a Rec. 709
// file converted to XYZ with that library would otherwise look tinted.
int filePrimaries(const Imf::Header& h, RGBPRIMS out, COLORMAT xyzTo709)
{
    // The default goes in first, so out holds usable primaries on each way out of the function.
    memcpy(out, ICS_RGB709.chromaticities, sizeof(RGBPRIMS));
    if (!Imf::hasChromaticities(h))
        return 1;
    const Imf::Chromaticities& c = Imf::chromaticities(h);
    RGBPRIMS p = {{c.red.x, c.red.y}, {c.green.x, c.green.y}, {c.blue.x, c.blue.y},
                  {c.white.x, c.white.y}};
    const int ok = colorprimsOK(p);
    if (ok == 1)
        memcpy(out, p, sizeof(RGBPRIMS));
    COLORMAT back; // a white that loses a channel leaves the matrix singular
    // A negative answer marks CIE XYZ data. out then stays Rec. 709 and xyzTo709 receives the
    // matrix from the file's primaries to it; the second call only tests that the inverse exists,
    // and its matrix is thrown away.
    if (ok < 0 && !(comprgb2rgbmat(xyzTo709, p, out) && compxyz2rgbmat(back, p)))
        return 0;
    return ok;
}

// Reads a NUL-terminated header word of at most 255 characters.
bool readWord(FILE* fp, std::string& w)
{
    w.clear();
    for (int c; (c = getc(fp)) != EOF;) {
        if (c == 0)
            return true;
        // Tested only after a character other than NUL has come, so a word of exactly 255
        // characters still passes.
        if (w.size() >= 255)
            return false;
        w += (char)c;
    }
    return false;
}

// What plausibleHeader collects while scanAttribute walks through the attributes. Zero in a width
// or height means that the attribute has not been seen; zero tile sizes mean rows, not tiles.
struct HeaderScan {
    FILE* fp;
    long size;
    long long width = 0, height = 0;
    long long tileW = 0, tileH = 0;
    long long linesPerChunk = 1;
};

// Scanline rows the file's compression keeps in one chunk.
long long chunkLines(int compression)
{
    switch (compression) {
    case 3: // ZIP
    case 5: // PXR24
        return 16;
    case 4: // PIZ
    case 6: // B44
    case 7: // B44A
    case 8: // DWAA
        return 32;
    case 9: // DWAB
        return 256;
    default:
        return 1;
    }
}

// Puts the value together from its lowest byte up, so the result does not depend on the machine's
// byte order. ok stays false after the first failure and later calls then read nothing; the
// returned value counts only while ok is true.
int32_t readInt(FILE* fp, bool& ok)
{
    unsigned char b[4];
    ok = ok && fread(b, 1, 4, fp) == 4;
    return (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 |
                     (uint32_t)b[3] << 24);
}

// The library reads a channel list entry by entry, whatever its stated size.
bool skipChannelList(HeaderScan& h)
{
    std::string name;
    for (int n = 0; n < 10000; n++) {
        if (!readWord(h.fp, name))
            return false;
        if (name.empty())
            return true;
        // After its name an entry holds 16 bytes: pixel type, a flag with padding, and the two
        // sampling rates. Seeking beyond the end of the file can succeed, but the next readWord
        // then fails.
        if (fseek(h.fp, 16, SEEK_CUR) != 0)
            return false;
    }
    return false;
}

// Bytes the library reads for a value of a fixed-size type, whatever the
// stated size; 0 for other types.
long fixedSize(const std::string& type)
{
    // scanAttribute skips these sizes and not the stated one, so that the scan stays at the same
    // position as the library's own reading.
    static const struct {
        const char* type;
        long bytes;
    } sizes[] = {{"box2i", 16},   {"box2f", 16},     {"chromaticities", 32}, {"compression", 1},
                 {"double", 8},   {"envmap", 1},     {"float", 4},           {"int", 4},
                 {"keycode", 28}, {"lineOrder", 1},  {"m33f", 36},           {"m33d", 72},
                 {"m44f", 64},    {"m44d", 128},     {"rational", 8},        {"tiledesc", 9},
                 {"timecode", 8}, {"v2i", 8},        {"v2f", 8},             {"v2d", 16},
                 {"v3i", 12},     {"v3f", 12},       {"v3d", 24},            {"deepImageState", 1}};
    for (const auto& t : sizes)
        if (type == t.type)
            return t.bytes;
    return 0;
}

// Values the library reads piece by piece, allocating each stated length.
bool skipPieces(HeaderScan& h, const std::string& type, long len)
{
    bool ok = true;
    if (type == "chlist")
        return skipChannelList(h);
    if (type == "preview") {
        const long long w = (uint32_t)readInt(h.fp, ok), ht = (uint32_t)readInt(h.fp, ok);
        return ok && 4 * w * ht <= h.size - ftell(h.fp) && fseek(h.fp, (long)(4 * w * ht), SEEK_CUR) == 0;
    }
    // string vectors
    for (long read = 0; ok && read < len; read += 4) {
        // Each string is a 4-byte length and its characters, and both count towards len: "abc" and
        // an empty string take 7 + 4 = 11 bytes.
        const long n = readInt(h.fp, ok);
        ok = ok && n >= 0 && n <= h.size - ftell(h.fp) && fseek(h.fp, n, SEEK_CUR) == 0;
        read += n;
    }
    return ok;
}

// On success the stream must stand at the next attribute's name, because plausibleHeader goes on
// reading from there. Attributes that bear on memory use are decoded into h, the others are
// skipped.
bool scanAttribute(HeaderScan& h, const std::string& name, const std::string& type)
{
    bool ok = true;
    const long len = readInt(h.fp, ok);
    // A value cannot be longer than what is left of the file.
    if (!ok || len < 0 || len > h.size - ftell(h.fp))
        return false;
    if (type == "chlist" || type == "preview" || type == "stringvector")
        return skipPieces(h, type, len);
    const long fixed = fixedSize(type);
    if (name == "dataWindow" && type == "box2i") {
        // The order in the file is min x, min y, max x, max y, with inclusive corners: 0 to 99
        // makes a width of 100.
        const long long x0 = readInt(h.fp, ok), y0 = readInt(h.fp, ok);
        const long long x1 = readInt(h.fp, ok), y1 = readInt(h.fp, ok);
        h.width = x1 - x0 + 1;
        h.height = y1 - y0 + 1;
        return ok;
    }
    if (name == "compression" && type == "compression" && len == 1) {
        const int c = getc(h.fp);
        h.linesPerChunk = chunkLines(c);
        return c != EOF;
    }
    if (name == "chunkCount" && type == "int") {
        // Each chunk has an 8-byte entry in the offset table, so a file of 8000 bytes cannot have
        // more than 1000 chunks.
        const long long chunks = readInt(h.fp, ok);
        return ok && chunks >= 0 && chunks <= h.size / 8;
    }
    if (name == "tiles" && type == "tiledesc") {
        // Nine bytes: two 4-byte sizes and a mode byte, which the seek steps over.
        h.tileW = (uint32_t)readInt(h.fp, ok);
        h.tileH = (uint32_t)readInt(h.fp, ok);
        return ok && fseek(h.fp, 1, SEEK_CUR) == 0;
    }
    return fseek(h.fp, fixed ? fixed : len, SEEK_CUR) == 0;
}

// The library allocates what a header states before reading it: attribute
// values and the table of chunk offsets.  A header that states more than
// the file can hold is refused before the library sees it.
bool plausibleHeader(const char* path)
{
    FILE* fp = fopen(path, "rb");
    if (!fp)
        return true; // the library reports it
    // A size that cannot be found becomes -1 and fails the test for more than 8 bytes, so such a
    // file is refused.
    HeaderScan h{fp, fseek(fp, 0, SEEK_END) == 0 ? ftell(fp) : -1};
    rewind(fp);
    unsigned char magic[8];
    bool ok = h.size > 8 && fread(magic, 1, 8, fp) == 8;
    // After the four magic bytes comes the version field, low byte first; bit 0x10 of magic[5] is
    // therefore its flag 0x1000, a multi-part file. Files with other first bytes pass here and are
    // left to the library.
    if (ok && magic[0] == 0x76 && magic[1] == 0x2f && magic[2] == 0x31 && magic[3] == 0x01) {
        // a multi-part file holds several headers, each ended by an empty
        // name, and an empty header after the last
        const bool multipart = magic[5] & 0x10;
        std::string name, type;
        bool ended = false;
        for (int n = 0; ok && n < 10000; n++) {
            ok = readWord(fp, name);
            // The first empty name ends the scan of a single-part file. In a multi-part file it
            // only ends one header, and a second empty name directly after it ends the scan.
            if (!ok || (name.empty() && (!multipart || ended)))
                break;
            ended = name.empty();
            if (!ended)
                ok = readWord(fp, type) && scanAttribute(h, name, type);
        }
        // every chunk of rows, or tile, needs an 8-byte entry in the offset table
        if (ok && h.width > 0 && h.height > 0) {
            // Both divisions round up. 100 rows in chunks of 16 need 7 chunks; an image of 100 by
            // 50 in tiles of 32 by 32 needs 4 * 2 = 8.
            long long chunks = (h.height + h.linesPerChunk - 1) / h.linesPerChunk;
            if (h.tileW > 0 && h.tileH > 0)
                chunks = ((h.width + h.tileW - 1) / h.tileW) * ((h.height + h.tileH - 1) / h.tileH);
            ok = h.width * h.height <= kMaxPixels && chunks <= h.size / 8;
        }
    }
    fclose(fp);
    return ok;
}

// Unlike plausibleHeader, this answers false for a file that cannot be opened, and ERopen then
// makes no reader.
bool hasExrMagic(const char* path)
{
    FILE* fp = fopen(path, "rb");
    if (!fp)
        return false;
    unsigned char m[4] = {0, 0, 0, 0};
    const bool ok = fread(m, 1, 4, fp) == 4 && m[0] == 0x76 && m[1] == 0x2f && m[2] == 0x31 &&
                    m[3] == 0x01;
    fclose(fp);
    return ok;
}

// The RGBA interface hands out halves: beyond half's range a float comes
// back infinite, and within it loses most of its mantissa.
bool hasFloatColour(const Imf::Header& h)
{
    // The names are compared whole, so channels of a named layer, such as "diffuse.R", do not
    // count.
    const Imf::ChannelList& cl = h.channels();
    for (Imf::ChannelList::ConstIterator it = cl.begin(); it != cl.end(); ++it) {
        const std::string n = it.name();
        if ((n == "R" || n == "G" || n == "B" || n == "A" || n == "Y") &&
            it.channel().type == Imf::FLOAT)
            return true;
    }
    return false;
}

// Copies n pixels, every step-th, of whichever pixel record the strip holds.
template <class P>
void copySpan(float* out, const P* p, int n, int step, int channels)
{
    // Writes one float per pixel for single channels and three for colour. The alpha of RGBA data
    // is used for scaling and is not written.
    switch (channels) {
    case Imf::WRITE_R:
        for (int i = 0; i < n; i++, p += step)
            *out++ = p->r;
        break;
    case Imf::WRITE_G:
    case Imf::WRITE_Y:
        for (int i = 0; i < n; i++, p += step)
            *out++ = p->g;
        break;
    case Imf::WRITE_B:
        for (int i = 0; i < n; i++, p += step)
            *out++ = p->b;
        break;
    case Imf::WRITE_A:
        for (int i = 0; i < n; i++, p += step)
            *out++ = p->a;
        break;
    case Imf::WRITE_RGBA:
        for (int i = 0; i < n; i++, p += step) {
            const float a = p->a;
            // Dividing by alpha gives back the plain colour: 0.25 stored with alpha 0.5 becomes
            // 0.5. With alpha 0 the colour is passed on as stored, which avoids a division by
            // zero.
            const float k = a != 0 ? 1.f / a : 1.f; // colour is stored premultiplied
            *out++ = p->r * k;
            *out++ = p->g * k;
            *out++ = p->b * k;
        }
        break;
    default:
        for (int i = 0; i < n; i++, p += step) {
            *out++ = p->r;
            *out++ = p->g;
            *out++ = p->b;
        }
    }
}

void copyText(char* dst, size_t size, const std::string& s)
{
    strlcpy(dst, s.c_str(), size);
}

} // namespace

// Makes room for n pixels without keeping the old contents. Buffers made for colour also serve
// grey, as they hold three floats per pixel, but grey ones cannot serve colour and are replaced.
// On failure both buffers are gone and capacity is 0.
bool MyTMbuf::IncreaseSize(int n, bool wantGrey)
{
    if (capacity >= n && bright && (grey == wantGrey || !grey))
        return true;
    Free();
    bright = static_cast<TMBrightness*>(malloc(sizeof(TMBrightness) * (size_t)n));
    values = static_cast<float*>(malloc(sizeof(float) * (size_t)n * (wantGrey ? 1 : 3)));
    if (!bright || !values) {
        Free();
        return false;
    }
    capacity = n;
    grey = wantGrey;
    return true;
}

// Null pointers and zero capacity afterwards let it run again, as IncreaseSize does before a first
// allocation and after a failed one.
void MyTMbuf::Free()
{
    free(bright);
    free(values);
    bright = nullptr;
    values = nullptr;
    capacity = 0;
}

// Failures do not leave the constructor: they are recorded in the reader's error, and the caller
// has to look at errcode. The description is pointed at an empty text first, so it is valid on the
// early return too.
ExrReader::ExrReader(const char* path) : _ImgReader(&IRInterfaceEXR, path)
{
    descText[0] = '\0';
    description = descText;
    if (!plausibleHeader(path)) {
        PsetReaderErr(this, IREformat, "OpenEXR header larger than the file");
        return;
    }
    try {
        // These limits are static in the library, so they hold for the whole process. They must be
        // set before the file is opened, which is when the library checks the header against them.
        Imf::Header::setMaxImageSize(kMaxSide, kMaxSide);
        Imf::Header::setMaxTileSize(kMaxSide, kMaxSide);
        file.reset(new Imf::RgbaInputFile(path, Imf::globalThreadCount()));
        Init();
    } catch (const std::exception& e) {
        PsetReaderErr(this, IREformat, e.what());
    } catch (...) {
        PsetReaderErr(this, IREunknown, "unknown OpenEXR error");
    }
    // ReadRec refuses to work without a strip, so dropping both blocks pixel reads. file is kept
    // if it was opened, and GetInfo can still report the header.
    if (errcode != 0) { // nothing half made is read
        strip.reset();
        floatStrip.reset();
    }
}

void ExrReader::Init()
{
    const Imath::Box2i dw = file->dataWindow();
    // Must come before the sizes are computed below, where the subtraction is done in int.
    if (absurdWindow(dw)) {
        PsetReaderErr(this, IREformat, "data window out of range");
        return;
    }
    xres = dw.max.x - dw.min.x + 1;
    yres = dw.max.y - dw.min.y + 1;
    const float aspect = file->pixelAspectRatio();
    pixaspect = std::isfinite(aspect) && aspect > 0 ? aspect : 1.f;
    const int prims = filePrimaries(file->header(), filePrims, xyzTo709);
    if (prims == 0) // read all the same, and said when the file is opened
        PsetReaderErr(this, IREnone, "unusable chromaticities, Rec. 709 assumed");
    cs = ICS_RGB709;
    cs.cstatic = 0;
    memcpy(cs.chromaticities, filePrims, sizeof filePrims);
    const int comp = file->compression();
    channels = file->channels();
    snprintf(descText, sizeof descText, "%s%s", compressionName(comp), channelWord(channels));
    // ZIP packs 16 rows together, so a strip of that height lets neighbouring rows come from one
    // read. With other compressions the strip is a single row.
    stripHeight = comp == Imf::ZIP_COMPRESSION ? 16 : 1;
    if (isGreyChannel(channels) || channels == Imf::WRITE_A) {
        // one-channel data keeps only its white point
        cs.format = channels == Imf::WRITE_A ? IPFalpha : IPFgray;
        // The white point moves from the fourth place in filePrims to the first place in cs; the
        // other places stay zero.
        memset(cs.chromaticities, 0, sizeof cs.chromaticities);
        memcpy(cs.chromaticities[0], filePrims[3], sizeof filePrims[3]);
    } else if (channels == Imf::WRITE_RGB || channels == Imf::WRITE_RGBA) {
        fromXYZ = prims < 0;
    } else {
        char msg[IR_ERRLEN];
        std::set<std::string> layers;
        file->header().channels().layers(layers);
        // The tests run from the specific to the general: chroma, luminance with alpha, named
        // layers, anything else. The layer name is cut at 100 characters.
        if (channels & Imf::WRITE_C) // the chroma channels RY and BY
            snprintf(msg, sizeof msg, "luminance and chroma channels (Y, RY, BY)");
        else if (channels == Imf::WRITE_YA)
            snprintf(msg, sizeof msg, "luminance with alpha (Y, A)");
        else if (channels == 0 && !layers.empty()) // the interface reads the unnamed layer
            snprintf(msg, sizeof msg, "channels only in a named layer ('%.100s'), none in the unnamed one",
                     layers.begin()->c_str());
        else
            snprintf(msg, sizeof msg, "channels that make no RGB, luminance or alpha picture (%d)", channels);
        PsetReaderErr(this, IREunsupported, msg);
        return;
    }
    const int order = file->lineOrder();
    if (order != Imf::INCREASING_Y && order != Imf::DECREASING_Y) {
        char msg[64];
        snprintf(msg, sizeof msg, "Unsupported scanline order (%d)", order);
        PsetReaderErr(this, IREunsupported, msg);
        return;
    }
    decreasing = order == Imf::DECREASING_Y;
    firstrec.xleft = 0;
    firstrec.xright = xres;
    // The first record is the first strip in file order. With 100 rows in strips of 16, a
    // bottom-to-top file starts with rows 84 to 99; an image lower than a strip starts at row 0.
    firstrec.ytop = decreasing ? (yres > stripHeight ? yres - stripHeight : 0) : 0;
    firstrec.ybottom = firstrec.ytop + stripHeight < yres ? firstrec.ytop + stripHeight : yres;
    nextrec = firstrec;
    // The file is opened a second time through the general interface, which can deliver full
    // floats. The qualified name is the base class's path; plain file would be this class's RGBA
    // file.
    if (hasFloatColour(file->header()))
        floatFile.reset(new Imf::InputFile(_ImgReader::file, Imf::globalThreadCount()));
    // Just one of the two strips is allocated, and the rest of the class picks its path by whether
    // floatFile is set.
    if (floatFile)
        floatStrip.reset(new (std::nothrow) ExrFloatPixel[(size_t)xres * stripHeight]);
    else
        strip.reset(new (std::nothrow) Imf::Rgba[(size_t)xres * stripHeight]);
    if (!strip && !floatStrip) {
        PsetReaderErr(this, IREmemory, "cannot allocate strip buffer");
        return;
    }
    NativeFill();
    // With a strip of one row each image row lands in the same memory, so one call is enough.
    // Higher strips are pointed anew by ReadStrip before each read.
    if (stripHeight == 1)
        SetFrameBuffer(0);
}

ExrReader::~ExrReader()
{
    tmDone(tms);
}


// Selects the fill method that delivers the file's own float format. SetConversion starts with it,
// which undoes an 8-bit choice left by an earlier request.
void ExrReader::NativeFill()
{
    fill = cs.format == IPFgray    ? &ExrReader::FillY32
           : cs.format == IPFalpha ? &ExrReader::FillA32
                                   : &ExrReader::FillRGB96;
}

// Points the library at the strip buffer so that data-window row
// min.y + firstRow, column min.x, lands at its start.
void ExrReader::SetFrameBuffer(int firstRow)
{
    const Imath::Box2i dw = file->dataWindow();
    // A row stride of 0 puts each row at the start of the strip.
    const size_t ystride = stripHeight == 1 ? 0 : (size_t)xres;
    // The library finds a pixel at base + x + y * ystride in data-window coordinates, so the base
    // must lie this far before the strip. With min (10, 20), a width of 100 and firstRow 16 the
    // shift is 10 + 36 * 100 = 3610 pixels.
    const intptr_t shift = (intptr_t)dw.min.x + (intptr_t)(dw.min.y + firstRow) * (intptr_t)ystride;
    if (floatFile) {
        SetFloatFrameBuffer(shift, ystride);
        return;
    }
    // The base usually lies outside the array, where pointer arithmetic is undefined, so the sum
    // is done on integers.
    Imf::Rgba* base = reinterpret_cast<Imf::Rgba*>(reinterpret_cast<uintptr_t>(strip.get()) -
                                                   (uintptr_t)(shift * (intptr_t)sizeof(Imf::Rgba)));
    file->setFrameBuffer(base, 1, ystride);
}

// Each colour channel the file has lands in its place in the float strip;
// a luminance channel where the RGBA interface puts it, in green.
void ExrReader::SetFloatFrameBuffer(intptr_t shift, size_t ystride)
{
    static const struct {
        const char* name;
        size_t offset;
    } slots[] = {{"R", offsetof(ExrFloatPixel, r)}, {"G", offsetof(ExrFloatPixel, g)},
                 {"B", offsetof(ExrFloatPixel, b)}, {"A", offsetof(ExrFloatPixel, a)},
                 {"Y", offsetof(ExrFloatPixel, g)}};
    char* base = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(floatStrip.get()) -
                                         (uintptr_t)(shift * (intptr_t)sizeof(ExrFloatPixel)));
    const Imf::ChannelList& cl = floatFile->header().channels();
    Imf::FrameBuffer fb;
    // Slices are declared as FLOAT, so the library converts half channels on reading. Fields of
    // absent channels are not written; copySpan reads only those that channels names.
    for (const auto& slot : slots)
        if (cl.findChannel(slot.name))
            fb.insert(slot.name, Imf::Slice(Imf::FLOAT, base + slot.offset, sizeof(ExrFloatPixel),
                                            ystride * sizeof(ExrFloatPixel)));
    floatFile->setFrameBuffer(fb);
}

// Only stores the settings and drops the current mapping. The next 8-bit request finds tms null in
// SetConversion and builds a new mapping from them.
void ExrReader::ToneMapping(double displayRange, double displayMax, int humanResponse)
{
    dispRange = displayRange;
    dispMax = displayMax;
    human = humanResponse != 0;
    tmDone(tms);
    tms = nullptr;
}

// Rows [*top, *bottom) of the strip holding row y. Strips of bottom-to-top
// files are counted from the bottom.
void ExrReader::StripOf(int y, int* top, int* bottom) const
{
    // With 100 rows and strips of 16, row 50 lies in rows 48 to 63 when counted from the top, and
    // in rows 36 to 51 when counted from the bottom. The short strip is the last one in either
    // order.
    const int h = stripHeight;
    if (!decreasing) {
        *top = y / h * h;
        *bottom = *top + h < yres ? *top + h : yres;
    } else {
        *bottom = yres - (yres - y - 1) / h * h;
        *top = *bottom - h > 0 ? *bottom - h : 0;
    }
}

bool ExrReader::ReadStrip(int top, int bottom)
{
    if (top >= bottom)
        return false;
    // Callers count rows from 0, the library from the data window's min.y, and its last row is
    // inclusive.
    const int miny = file->dataWindow().min.y;
    try {
        if (stripHeight > 1)
            SetFrameBuffer(top);
        if (floatFile)
            floatFile->readPixels(miny + top, miny + bottom - 1);
        else
            file->readPixels(miny + top, miny + bottom - 1);
    } catch (const std::exception& e) {
        PsetReaderErr(this, IREread, e.what());
        // A failed read may have overwritten part of the strip, so its contents are marked as
        // unknown and the next FloatSpan reads again.
        curStrip = -1;
        return false;
    }
    curStrip = top;
    curStripEnd = bottom;
    return true;
}

// Delivers n pixels of row y, every step-th from x on, as floats. The strip is read only when it
// does not hold the row already, so going through rows in file order costs one read per strip.
bool ExrReader::FloatSpan(float* out, int x, int y, int n, int step)
{
    // The last pixel touched is x + (n - 1) * step: with x 0, n 50 and step 2 that is column 98,
    // which needs a width of at least 99.
    if (x < 0 || x >= xres || n < 1 || y < 0 || y >= yres || x + (long)(n - 1) * step >= xres)
        return false;
    if (curStrip < 0 || y < curStrip || y >= curStripEnd) {
        int top, bottom;
        StripOf(y, &top, &bottom);
        if (!ReadStrip(top, bottom))
            return false;
    }
    // For a strip starting at row 48, width 100, row 50 and x 5 this is 2 * 100 + 5 = 205. A strip
    // of one row needs only x.
    const size_t at = (size_t)(y - curStrip) * (stripHeight > 1 ? xres : 0) + x;
    if (floatFile)
        copySpan(out, floatStrip.get() + at, n, step, channels);
    else
        copySpan(out, strip.get() + at, n, step, channels);
    // Init sets fromXYZ only for colour data, so each pixel has three floats here.
    for (int i = 0; fromXYZ && i < n; i++)
        colortrans(out + 3 * i, xyzTo709, out + 3 * i);
    return true;
}

bool ExrReader::FillFloat(float* out, const _ImgReadBuf* rb)
{
    const int s = rb->subsample;
    const _ImgRect& r = rb->rect;
    const int w = (r.xright - r.xleft) / s;
    // Counts components per pixel, as out advances in floats and not in bytes.
    const int per = ImgPixelLen[cs.format];
    // Rows are visited in the order of the file, so that a strip is not read twice within a pass.
    // The output position comes from y, which leaves the picture the same in both directions.
    if (firstrec.ytop == 0) {
        for (int y = r.ytop; y < r.ybottom && y < yres; y += s)
            if (!FloatSpan(out + (size_t)per * w * ((y - r.ytop) / s), r.xleft, y, w, s))
                return false;
        return true;
    }
    for (int y = (r.ybottom < yres ? r.ybottom : yres) - 1; y >= r.ytop; y -= s)
        if (!FloatSpan(out + (size_t)per * w * ((y - r.ytop) / s), r.xleft, y, w, s))
            return false;
    return true;
}

bool ExrReader::FillRGB96(_ImgReadBuf* rb)
{
    // The buffer is about to be written as floats, so its type and format must agree. No error is
    // set here; ERreadRec supplies a message when the reason is missing.
    if (rb->cs.dtype != IDTfloat || rb->cs.format != IPFrgb)
        return false;
    return FillFloat(reinterpret_cast<float*>(rb->buf), rb);
}

bool ExrReader::FillY32(_ImgReadBuf* rb)
{
    if (rb->cs.dtype != IDTfloat || rb->cs.format != IPFgray)
        return false;
    return FillFloat(reinterpret_cast<float*>(rb->buf), rb);
}

bool ExrReader::FillA32(_ImgReadBuf* rb)
{
    if (rb->cs.dtype != IDTfloat || rb->cs.format != IPFalpha)
        return false;
    return FillFloat(reinterpret_cast<float*>(rb->buf), rb);
}

// Turns the tone mapper's last error into the reader's error. Codes outside the message table, and
// a missing tms, use the message for TM_E_TMINVAL. The result is false so that callers can return
// it directly.
bool ExrReader::ToneMapError()
{
    const int e = tms ? tms->errorCode : TM_E_TMINVAL;
    PsetReaderErr(this, IREunknown, tmErrorMessage[e >= 0 && e <= TM_E_CODERR2 ? e : TM_E_TMINVAL]);
    return false;
}

// 8-bit requests are converted one output row at a time, so the buffers
// stay one row long whatever the request.
bool ExrReader::FillTone8(_ImgReadBuf* rb, bool grey)
{
    if (rb->cs.dtype != IDTubyte || rb->cs.format != (grey ? IPFgray : IPFrgb))
        return false;
    const int s = rb->subsample;
    const int w = (rb->rect.xright - rb->rect.xleft) / s;
    const int rows = (rb->rect.ybottom - rb->rect.ytop) / s;
    const int depth = grey ? 1 : 3;
    // PsetReaderErr returns the code it has set, so the comparison with 0 yields false.
    if (!tmbuf.IncreaseSize(w, grey))
        return PsetReaderErr(this, IREmemory, "cannot allocate tone-mapping buffers") == 0;
    // A copy of the request whose rectangle moves down by one output row per turn. Its colour type
    // still says 8-bit, which does no harm because FillFloat goes by the reader's own format and
    // writes to tmbuf.values.
    _ImgReadBuf one = *rb;
    for (int k = 0; k < rows; k++) {
        one.rect.ytop = rb->rect.ytop + k * s;
        one.rect.ybottom = one.rect.ytop + s;
        uchar* out = rb->buf + (size_t)depth * w * k;
        if (!FillFloat(tmbuf.values, &one))
            return false;
        // For colour, out first receives the chroma bytes and then serves tmMapPixels as both
        // input and result. Grey has brightness only.
        const int err = grey ? tmCvGrays(tms, tmbuf.bright, tmbuf.values, w)
                             : tmCvColors(tms, tmbuf.bright, out,
                                          reinterpret_cast<const COLOR*>(tmbuf.values), w);
        if (err || tmMapPixels(tms, out, tmbuf.bright, grey ? nullptr : out, w))
            return ToneMapError();
    }
    return true;
}

bool ExrReader::FillRGB24(_ImgReadBuf* rb) { return FillTone8(rb, false); }

bool ExrReader::FillY8(_ImgReadBuf* rb) { return FillTone8(rb, true); }

// Feeds the tone mapper a sample of whole rows, in file order, about 262,144 pixels for larger
// images. Brightness is all it needs, so no chroma buffer is passed.
bool ExrReader::FillHistogram()
{
    const bool grey = cs.format == IPFgray;
    if (!tmbuf.IncreaseSize(xres, grey))
        return false;
    const long long pixels = (long long)xres * yres;
    // For 4000 by 3000 pixels k is 12,000,000 / 262,144 = 45, so 66 rows are read. kMaxSide is
    // also 262,144, so k does not exceed the number of rows.
    const int k = pixels > 262144 ? (int)(pixels / 262144) : 1;
    const int span = yres / k * k;
    for (int i = 0; i < yres / k; i++) {
        // From the bottom the sample starts at the last row of the whole steps: with k 45 and 66
        // rows that is row 2969.
        const int y = decreasing ? span - 1 - i * k : i * k;
        if (!FloatSpan(tmbuf.values, 0, y, xres, 1))
            return false;
        int err = grey ? tmCvGrays(tms, tmbuf.bright, tmbuf.values, xres)
                       : tmCvColors(tms, tmbuf.bright, nullptr,
                                    reinterpret_cast<const COLOR*>(tmbuf.values), xres);
        if (err || tmAddHisto(tms, tmbuf.bright, xres, 1))
            return false;
    }
    return true;
}

bool ExrReader::PrepareToneMap(const _ImgColorSpace* want)
{
    const bool grey = cs.format == IPFgray;
    // Remembered so that SetConversion can tell whether a later request may use the same mapping.
    memcpy(mappedPrims, want->chromaticities, sizeof mappedPrims);
    tmDone(tms);
    tms = tmInit(0x100 | (human ? 0x5B : 0) | (grey ? 0x80 : 0), mappedPrims, want->gamma);
    if (!tms)
        return false;
    // Luminance of a sample value of 1 when the file does not state a positive, finite one.
    double nits = 100;
    const Imf::FloatAttribute* a =
        file->header().findTypedAttribute<Imf::FloatAttribute>("sampToNits");
    if (a && std::isfinite(a->value()) && a->value() > 0)
        nits = a->value();
    // The steps depend on each other: the input space must be set before rows are converted, and
    // the mapping is computed from the histogram they fill.
    return tmSetSpace(tms, filePrims, nits, nullptr) == TM_E_OK && FillHistogram() &&
           tmComputeMappingOrBlack(tms, want->gamma, dispRange, dispMax) == TM_E_OK;
}

// Chooses the fill method for the wanted colour space. The choices are the file's own format, or
// 8-bit RGB from colour and 8-bit grey from grey. On false, fill is back at the native method, and
// ReadRec goes on with the file's own format.
bool ExrReader::SetConversion(const _ImgColorSpace* want)
{
    const bool grey = cs.format == IPFgray;
    NativeFill();
    if (PmatchColorSpace(want, &cs, PICMall))
        return true;
    if (want->dtype != IDTubyte || want->logorig > 0 || cs.format == IPFalpha ||
        !((want->format == IPFrgb && !grey) || (want->format == IPFgray && grey)))
        return false;
    // Building a mapping reads many rows, so it is kept while the wanted primaries agree. The
    // index runs over four x, y pairs: i = 5 is the y of the third.
    bool same = tms != nullptr;
    for (int i = 0; i < 8 && same; i++)
        same = std::fabs(want->chromaticities[i / 2][i % 2] - mappedPrims[i / 2][i % 2]) < 1e-5;
    if (!same && !PrepareToneMap(want)) {
        // The freed buffers also mark the failure: tms and mappedPrims may remain set, so the next
        // request can look the same, and the test of bright below then refuses it.
        tmbuf.Free();
        return false;
    }
    if (!tmbuf.bright)
        return false;
    fill = grey ? &ExrReader::FillY8 : &ExrReader::FillRGB24;
    return true;
}

// A request the reader allocates for becomes the record it reads: full
// width, the rows of the request's first strip in file order, in whole
// s by s cells, at least one.
void ExrReader::NarrowToStrip(_ImgReadBuf* rb) const
{
    const int s = rb->subsample;
    _ImgRect& r = rb->rect;
    int top, bottom;
    r.xleft = 0;
    // Columns that do not fill a whole cell are left out: a width of 101 with s 4 gives 100.
    r.xright = xres - xres % s;
    if (!decreasing) {
        StripOf(r.ytop, &top, &bottom);
        // For rows 40 to 99 with strips of 16 and s 4, the strip ends at 48, so 2 output rows
        // remain and ybottom becomes 48.
        const int rows = ((bottom < r.ybottom ? bottom : r.ybottom) - r.ytop) / s;
        r.ybottom = r.ytop + (rows > 1 ? rows : 1) * s;
    } else {
        StripOf(r.ybottom - 1, &top, &bottom);
        // The skip is rounded up to whole cells, so ytop stays on the request's grid. For rows 40
        // to 99 of 100 the strip starts at 84: s 4 skips 44 rows to 84, s 8 skips 48 to 88. If
        // nothing is left, the last cell is taken.
        const int skip = top > r.ytop ? (top - r.ytop + s - 1) / s * s : 0;
        r.ytop = r.ytop + skip < r.ybottom ? r.ytop + skip : r.ybottom - s;
    }
}

// The record after the rows delivered, in file order: the rest of their
// strip, or the next strip; empty after the last row.
void ExrReader::MoveOn(const _ImgRect& done)
{
    int top, bottom;
    nextrec.xleft = 0;
    nextrec.xright = xres;
    if (!decreasing) {
        if (done.ybottom >= yres) {
            nextrec.ytop = nextrec.ybottom = yres;
            return;
        }
        // With strips of 16, rows delivered up to 40 leave 40 to 47 as the next record; delivered
        // up to 48, they leave 48 to 63.
        StripOf(done.ybottom, &top, &bottom);
        nextrec.ytop = done.ybottom;
        nextrec.ybottom = bottom;
    } else {
        if (done.ytop <= 0) {
            nextrec.ytop = nextrec.ybottom = 0;
            return;
        }
        StripOf(done.ytop - 1, &top, &bottom);
        nextrec.ytop = top;
        nextrec.ybottom = done.ytop;
    }
}

// Checks the request, settles the colour space, allocates if needed, fills, and moves nextrec on.
// nextrec changes only after success, so a failed read can be repeated.
bool ExrReader::ReadRec(_ImgReadBuf* rb)
{
    if (!rb || rb->subsample <= 0 || (!strip && !floatStrip))
        return false;
    ImgFixSampling(rb);
    const _ImgRect& r = rb->rect;
    if (r.xleft < 0 || r.xleft >= r.xright || r.xright > xres || r.ytop < 0 ||
        r.ytop >= r.ybottom || r.ybottom > yres) {
        PsetReaderErr(this, IREunknown, "bogus requested image rectangle");
        return false;
    }
    if (!SetConversion(&rb->cs)) {
        // The request is changed to the file's float format, for which the caller's buffer may be
        // too small. Clearing buf makes a new one necessary; the old memory is not freed, so the
        // caller must keep its own pointer and look at cs afterwards.
        rb->cs = cs;
        rb->buf = nullptr;
    }
    const bool allocated = !rb->buf;
    if (allocated) {
        NarrowToStrip(rb);
        if (!PallocReadBuf(this, rb))
            return false;
    }
    // SetConversion has set fill, so it must run before this call.
    if (!(this->*fill)(rb)) {
        if (allocated) { // a failed read gives back the buffer it made
            free(rb->buf);
            rb->buf = nullptr;
        }
        return false;
    }
    MoveOn(rb->rect);
    return true;
}

// Starts from the default record and sets a flag for each value that the header supplies in usable
// form, so readers of the record must go by the flags.
bool ExrReader::GetInfo(_ImgInfo* info)
{
    if (!info || !file)
        return false;
    *info = defImgInfo;
    const Imf::Header& h = file->header();
    const Imath::Box2i dw = file->dataWindow(), disp = file->displayWindow();
    if (dw != disp && !absurdWindow(disp)) {
        // The display window is expressed relative to the data window's corner and may reach
        // beyond the image: with data from x 10 and display from 0 to 99, the crop runs from -10
        // to 90.
        info->crop.xleft = disp.min.x - dw.min.x;
        info->crop.xright = disp.max.x - dw.min.x + 1;
        info->crop.ytop = disp.min.y - dw.min.y;
        info->crop.ybottom = disp.max.y - dw.min.y + 1;
        info->flags |= IIFcrop;
    }
    if (Imf::hasCapDate(h)) {
        const std::string& d = Imf::capDate(h);
        copyText(info->capdate, sizeof info->capdate, d);
        // A date in the form "YYYY:MM:DD HH:MM:SS" has 19 characters; text of another length is
        // copied but not flagged.
        if (d.size() == 19)
            info->flags |= IIFcapdate;
    }
    if (Imf::hasLatitude(h) && Imf::hasLongitude(h)) {
        info->latitude = Imf::latitude(h);
        info->longitude = Imf::longitude(h);
        info->flags |= IIFlatlong;
    }
    if (Imf::hasWhiteLuminance(h) && Imf::whiteLuminance(h) > 0) {
        info->stonits = Imf::whiteLuminance(h);
        info->flags |= IIFstonits;
    }
    if (Imf::hasXDensity(h) && Imf::xDensity(h) > 0) {
        info->xdensity = Imf::xDensity(h);
        info->flags |= IIFxdensity;
    }
    const Imf::FloatAttribute* ssw = h.findTypedAttribute<Imf::FloatAttribute>("screenWindowWidth");
    if (ssw) {
        const float w = ssw->value();
        info->xangle = w;
        if (w > 0 && std::isfinite(w)) {
            // The window width at distance 1 gives the angle 2 * atan(w / 2), and the factor is
            // 360 / pi, for degrees. A width of 2 makes 90 degrees.
            info->xangle = (float)(114.59155902616465 * std::atan(0.5 * w));
            info->flags |= IIFxangle;
        }
    }
    if (Imf::hasExpTime(h) && Imf::expTime(h) > 0) {
        info->exptime = Imf::expTime(h);
        info->flags |= IIFexptime;
    }
    if (Imf::hasAperture(h) && Imf::aperture(h) > 0) {
        info->aperture = Imf::aperture(h);
        info->flags |= IIFaperture;
    }
    if (Imf::hasIsoSpeed(h) && Imf::isoSpeed(h) > 0) {
        info->asa = Imf::isoSpeed(h);
        info->flags |= IIFasa;
    }
    if (Imf::hasFocus(h) && Imf::focus(h) > 0) {
        info->focus = Imf::focus(h);
        info->flags |= IIFfocus;
    }
    const Imf::StringAttribute* view = h.findTypedAttribute<Imf::StringAttribute>("view");
    if (view) {
        copyText(info->view, sizeof info->view, view->value());
        info->flags |= IIFview;
    }
    if (Imf::hasOwner(h)) {
        copyText(info->owner, sizeof info->owner, Imf::owner(h));
        info->flags |= IIFowner;
    }
    if (Imf::hasComments(h)) {
        copyText(info->comments, sizeof info->comments, Imf::comments(h));
        info->flags |= IIFcomments;
    }
    return true;
}

// Null means that the file is not OpenEXR or that memory ran out. Otherwise the caller gets a
// reader and must look at its errcode, as opening may still have failed.
_ImgReader* ERopen(const char* path)
{
    if (!path || !hasExrMagic(path))
        return nullptr;
    return new (std::nothrow) ExrReader(path);
}

int ERgetInfo(_ImgReader* ir, _ImgInfo* info)
{
    ExrReader* er = static_cast<ExrReader*>(ir);
    if (!er)
        return IREunknown;
    // Cleared first, since the result is read from errcode and an old error would count as a new
    // one.
    er->errcode = 0;
    bool ok = false;
    try {
        ok = er->GetInfo(info);
    } catch (const std::exception& e) {
        PsetReaderErr(er, IREunknown, e.what());
    }
    // GetInfo can fail without giving a reason, and that must not look like success.
    if (!ok && !er->errcode)
        er->errcode = IREunknown;
    return er->errcode;
}

void ERtoneMapping(_ImgReader* ir, double displayRange, double displayMax, int human)
{
    if (ir)
        static_cast<ExrReader*>(ir)->ToneMapping(displayRange, displayMax, human);
}

int ERreadRec(_ImgReader* ir, _ImgReadBuf* rb)
{
    ExrReader* er = static_cast<ExrReader*>(ir);
    if (!er)
        return IREunknown;
    er->errcode = 0;
    bool ok = false;
    // Library exceptions are turned into error codes here, because callers of the interface table
    // expect a return value.
    try {
        ok = er->ReadRec(rb);
    } catch (const std::exception& e) {
        PsetReaderErr(er, IREread, e.what());
    }
    if (!ok && !er->errcode)
        PsetReaderErr(er, IREunknown, "EXR reader routine failure");
    return er->errcode;
}

void ERclose(_ImgReader* ir)
{
    // The cast makes the delete run ExrReader's destructor, which also ends the tone mapping; a
    // null reader is ignored.
    delete static_cast<ExrReader*>(ir);
}
