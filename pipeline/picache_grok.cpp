// Record fields from image files (file facts, then the reader's image
// facts and metadata), and a record's fields back into the information
// record an image writer takes.
#include "picache.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pfileid.h"
#include "system.h"

namespace {

// The index is looked up in the record's own table, so the same id works whatever the order of the
// table's fields.
void setInt(DBRecord* rec, PDBFieldID id, int v)
{
    rec->SetField(PDBfieldIndex(*rec, id), v);
}

void setFloat(DBRecord* rec, PDBFieldID id, float v)
{
    rec->SetField(PDBfieldIndex(*rec, id), v);
}

// Metadata texts come in fixed arrays that a reader may leave unterminated.
void setText(DBRecord* rec, PDBFieldID id, const char* text, size_t capacity)
{
    const std::string s(text, strnlen(text, capacity));
    rec->SetField(PDBfieldIndex(*rec, id), s.c_str());
}

bool usable(float v) { return std::isfinite(v); }
// Infinity passes v > 0, so the finite test is needed as well.
bool positive(float v) { return std::isfinite(v) && v > 0; }

void bindToCatalog(DBRecord* rec)
{
    // A record that already has a field table keeps it.
    if (!rec->GetFieldInfo())
        rec->Init(&PDBFInfo, false);
}

} // namespace

void recordFileInfo(DBRecord* rec, const char* path)
{
    if (!rec || !path)
        return;
    recordFilePath(rec, path);
    int hash, nbytes;
    // hash and nbytes have no value unless PhashFile succeeds, so they are stored together or not
    // at all.
    if (PhashFile(&hash, &nbytes, path)) {
        setInt(rec, PDBFhashval, hash);
        setInt(rec, PDBFnbytes, nbytes);
    }
    // The file time fills in for a missing capture date and never replaces one. When image facts
    // are recorded afterwards, recordDates overwrites it with the date from the metadata, so this
    // step has to run first.
    if (PDBgetField(*rec, PDBFcapdate).GetNV() > 0)
        return;
    char date[CVTDATE_SIZE];
    if (cvtdate(date, getfiletime(path), sizeof date))
        rec->SetField(PDBfieldIndex(*rec, PDBFcapdate), date);
}

// ---- image facts -------------------------------------------------------

namespace {

const char* formatWord(int format)
{
    // Each word carries its own leading space, so the callers can append it directly; formats
    // without a word add nothing.
    static const char* const word[11] = {" RGB",  " CMY",   " CMYK", " XYZ", " grayscale", "",
                                         " alpha", " depth", "",      "",     ""};
    return format >= 0 && format < 11 ? word[format] : "";
}

void recordFormat(DBRecord* rec, const _ImgReader* ir)
{
    // The text starts with the suffix list up to its first dot: a list "tif.tiff" would give
    // "tif". A reader without a list gives an empty start.
    const char* suffixes = ir->ri && ir->ri->suffixes ? ir->ri->suffixes : "";
    std::string text(suffixes, std::strcspn(suffixes, "."));
    const _ImgColorSpace& cs = ir->cs;
    char kind[32] = "";
    // The reader's own description wins over the generated words. Otherwise float data is called
    // "real", and integer data gets its bits per pixel: one byte per sample and three samples make
    // 1 * 3 * 8, "24-bit RGB". The type and format are range checked before they index the size
    // tables.
    if (ir->description)
        text.append(" ").append(ir->description, strnlen(ir->description, PFORMAT_LEN));
    else if (cs.dtype == IDTfloat)
        std::snprintf(kind, sizeof kind, " real%s", formatWord(cs.format));
    else if (cs.dtype >= 0 && cs.dtype < 4 && cs.format >= 0 && cs.format < 11)
        std::snprintf(kind, sizeof kind, " %d-bit%s",
                      ImgDataSize[cs.dtype] * ImgPixelLen[cs.format] * 8, formatWord(cs.format));
    text += kind;
    // Leaves room for the terminator that PFORMAT_LEN includes, so the text is at most 127 bytes.
    if (text.size() >= PFORMAT_LEN)
        text.resize(PFORMAT_LEN - 1);
    rec->SetField(PDBfieldIndex(*rec, PDBFformat), text.c_str());
}

void recordOrient(DBRecord* rec, int code)
{
    // Indexed by EXIF code, and the inverse of PorientCode when POrient applies the turn before
    // the flip. Code 5 stores 270 and flip 2: the turn sets hflip and xyswap, the vertical flip
    // then clears hflip, and the exchange alone is code 5 again. A change to either table must
    // keep this round trip.
    static const int turn[9] = {0, 0, 0, 180, 180, 270, 90, 90, 270};
    static const int flip[9] = {0, 0, 1, 0, 1, 2, 0, 2, 0};
    // Code 1 and codes out of range leave the record's Orient and Flip as they are.
    if (code < 2 || code > 8)
        return;
    setInt(rec, PDBForient, turn[code]);
    setInt(rec, PDBFflip, flip[code]);
}

void recordCrop(DBRecord* rec, const _ImgRect& c, int width, int height)
{
    // A rectangle that is empty, inverted or beyond the picture is dropped whole, not clipped. The
    // right and bottom edges may equal the size: 0, 0, 100, 50 is accepted for a picture of 100 by
    // 50.
    if (c.xleft >= c.xright || c.ytop >= c.ybottom || c.xleft < 0 || c.ytop < 0 ||
        c.xright > width || c.ybottom > height)
        return;
    const int v[4] = {c.xleft, c.ytop, c.xright, c.ybottom};
    rec->SetField(PDBfieldIndex(*rec, PDBFcrop), v, 4);
}

// A density, aspect or size that is not a positive finite number counts
// as absent: no division by it, no zeroed field.
void recordDensity(DBRecord* rec, const _ImgInfo& info, float aspect)
{
    if (!positive(aspect))
        return;
    // Without a density in the file, 72 serves to carry the pixel aspect: an aspect of 2 is stored
    // as 72 and 144. Pixels within 2 percent of square then store nothing, since the aspect would
    // tell nothing new.
    float xd = 72.f;
    if (info.flags & IIFxdensity) {
        if (!positive(info.xdensity))
            return;
        xd = info.xdensity;
    } else if (aspect <= 1.02f && aspect >= 0.98f)
        return;
    // The product may overflow to infinity, so it is tested before either density is stored.
    const float yd = xd * aspect;
    if (!positive(yd))
        return;
    setFloat(rec, PDBFxdensity, xd);
    setFloat(rec, PDBFydensity, yd);
}

void recordAngle(DBRecord* rec, const _ImgInfo& info, const _ImgReader* ir)
{
    if (!usable(info.xangle))
        return;
    // The horizontal angle is kept even when the vertical one cannot be derived below.
    setFloat(rec, PDBFxangle, info.xangle);
    if (!positive(ir->pixaspect) || ir->xres <= 0 || ir->yres <= 0)
        return;
    const double rad = M_PI / 180.0;
    // Half the angle's tangent scales with the picture's physical height over its width, where
    // pixaspect corrects for pixels that are not square. For 90 degrees across 200 by 100 square
    // pixels, tan 45 is 1, times 0.5, which gives about 53.1 degrees.
    const double y = 2.0 * std::atan(std::tan(info.xangle * rad / 2.0) * ir->yres /
                                     (ir->xres * (double)ir->pixaspect)) / rad;
    if (std::isfinite(y))
        setFloat(rec, PDBFyangle, (float)y);
}

// Make, model and version each stand alone: a camera may write its make
// with an empty model, an editor only its own name.
void recordSource(DBRecord* rec, const _ImgInfo& info)
{
    // A class the file does not name would be shown as a fact.
    if (!(info.flags & IIFsourceunsaid))
        setInt(rec, PDBFsource, info.source);
    if (info.make[0])
        setText(rec, PDBFmake, info.make, sizeof info.make);
    if (info.model[0])
        setText(rec, PDBFmodel, info.model, sizeof info.model);
    if (info.version[0])
        setText(rec, PDBFversion, info.version, sizeof info.version);
}

// Ties an item's presence flag to its place in the information record and to its database field,
// so one table serves both directions.
struct FloatItem {
    uint64_t flag;
    float _ImgInfo::*item;
    PDBFieldID field;
};

// recordMeasures takes every row, while infoCamera writes just the rows its flag mask names. A new
// row is therefore read at once, but needs a place on the writing side too.
const FloatItem floatItems[] = {
    {IIFstonits, &_ImgInfo::stonits, PDBFstonits},
    {IIFfocus, &_ImgInfo::focus, PDBFfocus},
    {IIFlatlong, &_ImgInfo::latitude, PDBFlatitude},
    {IIFlatlong, &_ImgInfo::longitude, PDBFlongitude},
    {IIFaltitude, &_ImgInfo::altitude, PDBFaltitude},
    {IIFbearing, &_ImgInfo::bearing, PDBFbearing},
    {IIFexptime, &_ImgInfo::exptime, PDBFexptime},
    {IIFaperture, &_ImgInfo::aperture, PDBFaperture},
    {IIFasa, &_ImgInfo::asa, PDBFasa},
};

void recordMeasures(DBRecord* rec, const _ImgInfo& info)
{
    for (const FloatItem& f : floatItems)
        if ((info.flags & f.flag) && usable(info.*f.item))
            setFloat(rec, f.field, info.*f.item);
    // An infinite focus fails the usable test in the loop above, so it is stored here as
    // PDBFocusInfinity; negative infinity and NaN are left out.
    if ((info.flags & IIFfocus) && std::isinf(info.focus) && info.focus > 0)
        setFloat(rec, PDBFfocus, PDBFocusInfinity);
    if (info.flags & IIFflash)
        setInt(rec, PDBFflash, info.flash);
    if (info.flags & IIFwhitebal)
        setInt(rec, PDBFwhitebal, info.whitebal);
    if (info.flags & IIFview)
        setText(rec, PDBFview, info.view, sizeof info.view);
    if (info.flags & IIFowner)
        setText(rec, PDBFowner, info.owner, sizeof info.owner);
}

// The non-empty lines of a fixed text array.
void splitLines(const char* text, size_t capacity, std::vector<std::string>* lines)
{
    const std::string all(text, strnlen(text, capacity));
    size_t start = 0;
    // The limit counts lines already in the vector, so comments and parameters share DB_MAXARRAY
    // places and the comments, split first, have precedence.
    while (start < all.size() && lines->size() < DB_MAXARRAY) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        // Two newlines in a row give no entry: "a\n\nb" yields a and b. This matters because
        // infoHistory stops at an empty entry.
        if (end > start)
            lines->push_back(all.substr(start, end - start));
        start = end + 1;
    }
}

void recordHistory(DBRecord* rec, const _ImgInfo& info)
{
    std::vector<std::string> lines;
    if (info.flags & IIFcomments)
        splitLines(info.comments, sizeof info.comments, &lines);
    if (info.flags & IIFparams)
        splitLines(info.params, sizeof info.params, &lines);
    if (!(info.flags & (IIFcomments | IIFparams)))
        return;
    // Starts from a copy of the history the record holds, so the file's lines are merged into it
    // instead of replacing it.
    DBField history(PDBgetField(*rec, PDBFhistory));
    for (const std::string& line : lines) {
        DBField one;
        one.Set(line.c_str());
        history |= one;
    }
    rec->SetField(PDBfieldIndex(*rec, PDBFhistory), history);
}

void recordDates(DBRecord* rec, const _ImgInfo& info)
{
    if (info.flags & IIFcapdate)
        setText(rec, PDBFcapdate, info.capdate, sizeof info.capdate);
    if (info.flags & IIFgmtdate)
        setText(rec, PDBFgmtdate, info.gmtdate, sizeof info.gmtdate);
}

void recordInfo(DBRecord* rec, const _ImgInfo& info, const _ImgReader* ir)
{
    if (info.flags & IIForient)
        recordOrient(rec, info.orient);
    if (info.flags & IIFquality)
        setInt(rec, PDBFquality, info.quality);
    if (info.flags & IIFcrop)
        recordCrop(rec, info.crop, ir->xres, ir->yres);
    recordDates(rec, info);
    // Called without a flag test because the aspect comes from the reader, not from info;
    // recordDensity checks the density flag itself.
    recordDensity(rec, info, ir->pixaspect);
    if (info.flags & IIFxangle)
        recordAngle(rec, info, ir);
    if (info.flags & IIFsource)
        recordSource(rec, info);
    recordMeasures(rec, info);
    recordHistory(rec, info);
}

} // namespace

void recordImageInfo(DBRecord* rec, _ImgReader* ir)
{
    if (!rec || !ir)
        return;
    // Size and format come from the reader itself and are stored before the metadata, so they
    // remain when getInfo is absent or fails.
    setInt(rec, PDBFxsize, ir->xres);
    setInt(rec, PDBFysize, ir->yres);
    recordFormat(rec, ir);
    if (!ir->ri || !ir->ri->getInfo)
        return;
    _ImgInfo info = defImgInfo;
    // With the flags cleared, an item counts as present when the reader's getInfo sets its flag,
    // not because the defaults had it.
    info.flags = 0;
    if (ir->ri->getInfo(ir, &info) != 0)
        return;
    recordInfo(rec, info, ir);
}

void PgrokFile(DBRecord* rec, const char* path)
{
    if (!rec)
        return;
    bindToCatalog(rec);
    // The file's facts are stored before the open, so a file that no reader takes still has its
    // path, length and hash recorded.
    recordFileInfo(rec, path);
    _ImgReader* ir = PopenImageF(path, 1, nullptr);
    if (!ir)
        return;
    if (ir->errcode == IREnone)
        recordImageInfo(rec, ir);
    // The reader is opened here and so is closed here, also when it came back with an error and
    // gave no facts.
    ir->ri->close(ir);
}

void PgrokImage(DBRecord* rec, _ImgReader* ir)
{
    if (!rec || !ir)
        return;
    bindToCatalog(rec);
    recordFileInfo(rec, ir->file);
    recordImageInfo(rec, ir);
}

// ---- record to writer information ------------------------------------------

namespace {

bool has(const DBRecord& rec, PDBFieldID id) { return PDBgetField(rec, id).GetNV() > 0; }

float getFloat(const DBRecord& rec, PDBFieldID id) { return PDBgetField(rec, id).GetFloat(0); }

void getText(const DBRecord& rec, PDBFieldID id, char* out, int size)
{
    // A missing field gives an empty text, which lets infoSource write a make and model without a
    // version.
    if (!PDBgetField(rec, id).Get(out, size, 0))
        out[0] = '\0';
}

void infoSource(_ImgInfo* info, const DBRecord& rec)
{
    // The one IIFsource flag covers class, make, model and version, so nothing is written unless
    // both make and model are known.
    if (!has(rec, PDBFmake) || !has(rec, PDBFmodel))
        return;
    // A file that named no source class was read as a camera's; it is
    // written as one, as before the record stopped holding the stand-in.
    info->source = has(rec, PDBFsource) ? PDBgetField(rec, PDBFsource).GetInt(0) : IISdigicam;
    getText(rec, PDBFmake, info->make, sizeof info->make);
    getText(rec, PDBFmodel, info->model, sizeof info->model);
    getText(rec, PDBFversion, info->version, sizeof info->version);
    info->flags |= IIFsource;
}

void infoPlace(_ImgInfo* info, const DBRecord& rec)
{
    if (has(rec, PDBFcapdate)) {
        getText(rec, PDBFcapdate, info->capdate, sizeof info->capdate);
        info->flags |= IIFcapdate;
    }
    if (has(rec, PDBFgmtdate)) {
        getText(rec, PDBFgmtdate, info->gmtdate, sizeof info->gmtdate);
        info->flags |= IIFgmtdate;
    }
    // Both values share one flag, so half a position is never written.
    if (has(rec, PDBFlatitude) && has(rec, PDBFlongitude)) {
        info->latitude = getFloat(rec, PDBFlatitude);
        info->longitude = getFloat(rec, PDBFlongitude);
        info->flags |= IIFlatlong;
    }
    if (has(rec, PDBFaltitude)) {
        info->altitude = getFloat(rec, PDBFaltitude);
        info->flags |= IIFaltitude;
    }
    if (has(rec, PDBFbearing)) {
        info->bearing = getFloat(rec, PDBFbearing);
        info->flags |= IIFbearing;
    }
}

void infoView(_ImgInfo* info, const DBRecord& rec)
{
    if (has(rec, PDBFxangle)) {
        info->xangle = getFloat(rec, PDBFxangle);
        info->flags |= IIFxangle;
    }
    if (has(rec, PDBFview)) {
        getText(rec, PDBFview, info->view, sizeof info->view);
        info->flags |= IIFview;
    }
    if (has(rec, PDBFquality)) {
        info->quality = PDBgetField(rec, PDBFquality).GetInt(0);
        info->flags |= IIFquality;
    }
    const DBField& crop = PDBgetField(rec, PDBFcrop);
    // The four values are read in the order recordCrop stores them: left, top, right, bottom. A
    // field with another number of values is ignored.
    if (crop.GetNV() == 4) {
        info->crop.xleft = crop.GetInt(0);
        info->crop.ytop = crop.GetInt(1);
        info->crop.xright = crop.GetInt(2);
        info->crop.ybottom = crop.GetInt(3);
        info->flags |= IIFcrop;
    }
    // POrient folds turn and flip into one code: Orient -90 without a flip counts as 270 and gives
    // code 8. Code 1 means no turn and sets no flag.
    const int code = PorientCode(POrient(&rec));
    if (code != 1) {
        info->orient = code;
        info->flags |= IIForient;
    }
}

// A zero or non-finite density leaves the density out and the aspect at 1.
float infoDensity(_ImgInfo* info, const DBRecord& rec)
{
    const float xd = getFloat(rec, PDBFxdensity);
    if (!has(rec, PDBFxdensity) || !positive(xd))
        return 1.f;
    info->xdensity = xd;
    info->flags |= IIFxdensity;
    const float yd = getFloat(rec, PDBFydensity);
    // info receives the horizontal density alone, so the vertical one reaches the caller as this
    // ratio: 72 and 144 return 2.
    return has(rec, PDBFydensity) && positive(yd) ? yd / xd : 1.f;
}

void infoCamera(_ImgInfo* info, const DBRecord& rec)
{
    for (const FloatItem& f : floatItems)
        if ((f.flag & (IIFfocus | IIFexptime | IIFaperture | IIFasa)) && has(rec, f.field)) {
            info->*f.item = getFloat(rec, f.field);
            info->flags |= f.flag;
        }
    if (has(rec, PDBFflash)) {
        info->flash = PDBgetField(rec, PDBFflash).GetInt(0);
        info->flags |= IIFflash;
    }
    if (has(rec, PDBFwhitebal)) {
        info->whitebal = PDBgetField(rec, PDBFwhitebal).GetInt(0);
        info->flags |= IIFwhitebal;
    }
    if (has(rec, PDBFowner)) {
        getText(rec, PDBFowner, info->owner, sizeof info->owner);
        info->flags |= IIFowner;
    }
}

// Appends line and a newline when they fit with the terminator.
void appendLine(char* text, size_t capacity, const char* line)
{
    const size_t used = std::strlen(text), n = std::strlen(line);
    // A line goes in whole or not at all. With a capacity of 16 and 10 bytes used, 4 characters
    // fit with newline and terminator, and 5 are skipped; a shorter line may still fit later.
    if (used + n + 1 >= capacity)
        return;
    std::memcpy(text + used, line, n);
    text[used + n] = '\n';
    text[used + n + 1] = '\0';
}

void infoHistory(_ImgInfo* info, const DBRecord& rec)
{
    const DBField& h = PDBgetField(rec, PDBFhistory);
    // appendLine finds the end with strlen, so both texts must start empty.
    info->params[0] = info->comments[0] = '\0';
    for (int i = 0; i < h.GetNV() && h.GetDT() == DBDTstring; i++) {
        const char* line = h.GetString(i);
        // An empty entry ends the history; entries after it are not written.
        if (!line || !*line)
            break;
        // A line that starts with a letter and contains '=' is a parameter, the rest are comments:
        // "quality=90" goes to params, "2x=wide" to comments. The cast matters because isalpha is
        // undefined for negative char values.
        const bool param = std::isalpha((unsigned char)line[0]) && std::strchr(line, '=');
        if (param)
            appendLine(info->params, sizeof info->params, line);
        else
            appendLine(info->comments, sizeof info->comments, line);
    }
    // The test is on the text, not on the history, so a text whose lines were all too long sets no
    // flag.
    if (info->params[0])
        info->flags |= IIFparams;
    if (info->comments[0])
        info->flags |= IIFcomments;
}

} // namespace

float PsetInfo(_ImgInfo* info, const DBRecord& rec)
{
    if (!info)
        return 0.f;
    *info = defImgInfo;
    // info is reset before the record is examined, so a record without fields still leaves
    // defaults with no item flagged.
    info->flags = 0;
    if (rec.GetNAlloc() == 0)
        return 0.f;
    if (has(rec, PDBFstonits)) {
        info->stonits = getFloat(rec, PDBFstonits);
        info->flags |= IIFstonits;
    }
    infoSource(info, rec);
    infoPlace(info, rec);
    infoView(info, rec);
    const float aspect = infoDensity(info, rec);
    infoCamera(info, rec);
    infoHistory(info, rec);
    return aspect;
}
