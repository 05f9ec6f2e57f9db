// Panorama members, links and anchor alignment.
#include "ppano.h"

#include "dmessage.h"
#include "picolor.h"
#include "pimagecache.h"
#include "piresamp.h"
#include "quorvex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

// Builds a panorama as a tree of pictures joined by pairs of matching points. LinkOrig names a
// member and an anchor in it; LinkDest then aligns an anchor in a second picture with it, adds
// that picture and stores a link in both records. Each LinkDest that succeeds uses up the origin,
// so the next needs a new LinkOrig. Links are integer triples in an array field added to the
// members' own field table, and CheckPano follows them to place the pictures and get the total
// size.
const char* const linkName = "PanoLink";

namespace {

const int PROGRESS_HEIGHT = 1150; // alignment of shorter images is quick
const float FEATURE_BLUR = 1.7f;

float usable(float v)
{
    // Zero, negative, infinite and NaN values come out as 0, so callers need just one test for
    // above zero.
    return v > 0 && std::isfinite(v) ? v : 0.f;
}

float fieldFloat(const DBRecord& rec, PDBFieldID id)
{
    const DBField& f = PDBgetField(rec, id);
    // A missing field also gives 0 and cannot be told from a useless value.
    return f.GetNV() > 0 ? usable(f.GetFloat(0)) : 0.f;
}

int fieldInt(const DBRecord& rec, PDBFieldID id)
{
    const DBField& f = PDBgetField(rec, id);
    return f.GetNV() > 0 ? f.GetInt(0) : 0;
}

_ImgStruct noImage()
{
    _ImgStruct im = {0, 0, nullptr, 0, nullptr, nullptr};
    return im;
}

void closeReader(_ImgReader* r)
{
    if (r && r->ri && r->ri->close)
        r->ri->close(r);
}

} // namespace

float PpanoStoNits(const DBRecord& rec)
{
    return fieldFloat(rec, PDBFstonits);
}

PPanorama::PPanorama()
{
    ClearPano();
}

void PPanorama::ClearPano()
{
    space = ICS_sRGB;
    space.cstatic = -1;
    origRect = _ImgRect{0, 0, 0, 0};
    origIndex = -1;
    linkField = -1;
    // The members are emptied and detached before fields is cleared, because they were set up with
    // a pointer to it.
    members.Resize(0);
    members.Init(nullptr);
    fields.Clear();
}

// ---------------------------------------------------------------- members

int PPanorama::FindImage(const DBRecord& rec)
{
    if (members.GetSize() == 0)
        return -1;
    DBQuery q(rec.GetFieldInfo());
    // A query that cannot be built is reported and then counts as not found.
    if (!PCsetQuery(&q, rec, true)) {
        dmessage(DMCparameter, "PCsetQuery failed in FindImage", __FILE__, __LINE__);
        return -1;
    }
    return members.FindFirst(&q);
}

int PPanorama::InsertImage(const DBRecord& rec)
{
    if (!rec.GetFieldInfo())
        return -1;
    if (members.GetSize() > 0) {
        // A picture already present keeps its record and links; nothing is copied from rec.
        int found = FindImage(rec);
        if (found >= 0)
            return found;
    } else {
        // The first picture decides the field table for the whole panorama. The link field is
        // added before members.Init, so records are created with it. If this first insertion fails
        // later on, the list is empty again and the next call starts afresh here.
        fields = *rec.GetFieldInfo();
        linkField = fields.Field(linkName, DBDTint, "Panorama Link Rectangles",
                                 DBF_USERDEF | DBF_NOEDIT | DBF_ARRAY, DBformatInteger);
        if (linkField < 0) {
            dmessage(DMCparameter, "Out of fields in InsertImage", __FILE__, __LINE__);
            return -1;
        }
        members.Init(&fields);
    }
    const int index = members.GetSize();
    DBRecord& m = members.NewRecord();
    m.FillFrom(rec);
    // A catalog or pasted record may carry links of another panorama.
    m.ClearField(linkField);
    // Alignment and total size both depend on these values, so a record without them is taken off
    // the end again.
    if (fieldInt(m, PDBFxsize) <= 0 || fieldInt(m, PDBFysize) <= 0) {
        dmessage(DMCparameter, "Illegal image size in InsertImage", __FILE__, __LINE__);
        members.Resize(index);
        return -1;
    }
    int crop = fields.GetID("Crop");
    // Anchors, windows and links are in pixels of the whole picture, so a crop would not agree
    // with them.
    if (crop >= 0 && m[crop].GetNV() > 0) {
        dmessage(DMCwarning, "Ignoring crop for panorama", __FILE__, __LINE__);
        m.ClearField(crop);
    }
    return index;
}

int PPanorama::GetLinks(int member, PpanoLink links[PPANO_MAXLINKS]) const
{
    if (member < 0 || member >= members.GetSize() || linkField < 0)
        return 0;
    int v[PPANO_LINKVALUES];
    // Three values make a link: x, y and the partner's index. An incomplete triple at the end is
    // dropped by the division.
    int n = members[member][linkField].Get(v, PPANO_LINKVALUES) / 3;
    for (int k = 0; k < n; k++)
        links[k] = {v[3 * k], v[3 * k + 1], v[3 * k + 2]};
    return n;
}

// Index of member's last link to partner (its values in *found), or -1.
int PPanorama::FindLink(int member, int partner, PpanoLink* found) const
{
    PpanoLink links[PPANO_MAXLINKS];
    // Searches from the last link back, so the newest of several to one partner wins.
    for (int k = GetLinks(member, links); k-- > 0;)
        if (links[k].partner == partner) {
            if (found)
                *found = links[k];
            return k;
        }
    return -1;
}

bool PPanorama::SetLink(int member, int x, int y, int partner)
{
    PpanoLink links[PPANO_MAXLINKS];
    int n = GetLinks(member, links);
    // A link to the same partner is overwritten in place, so renewing works even when the list is
    // full; only a new partner needs a free slot.
    int k = FindLink(member, partner, nullptr);
    if (k < 0) {
        if (n >= PPANO_MAXLINKS)
            return false;
        k = n++;
    }
    links[k] = {x, y, partner};
    int v[PPANO_LINKVALUES];
    for (int i = 0; i < n; i++) {
        v[3 * i] = links[i].x;
        v[3 * i + 1] = links[i].y;
        v[3 * i + 2] = links[i].partner;
    }
    // The field is written back whole, with the other links unchanged.
    return members[member].SetField(linkField, v, 3 * n);
}

bool PPanorama::GetImageSize(int size[2], int member) const
{
    if (member < 0 || member >= members.GetSize())
        return false;
    const DBRecord& m = members[member];
    double w = fieldInt(m, PDBFxsize), h = fieldInt(m, PDBFysize);
    float xd = fieldFloat(m, PDBFxdensity), yd = fieldFloat(m, PDBFydensity);
    // Evens out pixels that are not square by shrinking the denser axis: at densities 100 by 200,
    // a height of 1000 becomes 500. Differences of up to about 1% are left alone.
    if (xd > 0 && yd > 0) {
        if (yd * 0.99 > xd)
            h = h * xd / yd + 0.5;
        else if (xd * 0.99 > yd)
            w = w * yd / xd + 0.5;
    }
    size[0] = (int)w;
    size[1] = (int)h;
    return size[0] > 1 && size[1] > 1;
}

float PPanorama::GetStoNits() const
{
    if (members.GetSize() == 0)
        return -1;
    // The first member speaks for the whole panorama; -1 means no usable value.
    float s = PpanoStoNits(members[0]);
    return s > 0 ? s : -1;
}

// ---------------------------------------------------------------- anchors

bool PPanorama::CheckOrig(const DBRecord& rec, const _ImgRect* r)
{
    if (!rec.GetFieldInfo() ||
        !PanchorUsable(r, fieldInt(rec, PDBFxsize), fieldInt(rec, PDBFysize)))
        return false;
    // An empty panorama takes any usable picture. After that the origin must be a member already,
    // with room for one more link, so that new pictures attach to the existing tree.
    if (members.GetSize() == 0)
        return true;
    PpanoLink links[PPANO_MAXLINKS];
    int index = FindImage(rec);
    return index >= 0 && GetLinks(index, links) < PPANO_MAXLINKS;
}

bool PPanorama::LinkOrig(const DBRecord& rec, const _ImgRect* r)
{
    if (!CheckOrig(rec, r)) {
        dmessage(DMCinput, "Bad panorama origin anchor", __FILE__, __LINE__);
        return false;
    }
    // Adds a record only for the first picture; later on this just finds the member that CheckOrig
    // accepted.
    int index = InsertImage(rec);
    if (index < 0)
        return false;
    origIndex = index;
    origRect = *r;
    return true;
}

bool PPanorama::CheckDest(const DBRecord& rec, const _ImgRect* r)
{
    if (origIndex < 0 || origIndex >= members.GetSize() || !rec.GetFieldInfo())
        return false;
    const DBRecord& orig = members[origIndex];
    // Both densities must match because LinkDest scales the points of both pictures by one pair of
    // factors taken from rec.
    if (PDBgetField(rec, PDBFxdensity) != PDBgetField(orig, PDBFxdensity) ||
        PDBgetField(rec, PDBFydensity) != PDBgetField(orig, PDBFydensity))
        return false;
    if (!PanchorUsable(r, fieldInt(rec, PDBFxsize), fieldInt(rec, PDBFysize)))
        return false;
    int index = FindImage(rec);
    // Links only grow a tree: a member may only renew its link to the origin.
    return index < 0 || FindLink(index, origIndex, nullptr) >= 0;
}

bool PPanorama::LinkDest(const DBRecord& rec, const _ImgRect* r)
{
    if (!CheckDest(rec, r)) {
        dmessage(DMCinput, "Bad panorama destination anchor", __FILE__, __LINE__);
        return false;
    }
    int pts[4];
    // Aligned before insertion, so a failed match leaves no unlinked member behind.
    if (!AlignAnchor(pts, rec, r))
        return false;
    double fx = 1, fy = 1;
    float xd = fieldFloat(rec, PDBFxdensity), yd = fieldFloat(rec, PDBFydensity);
    if (xd > 0 && yd > 0) {
        // Brings the points to the square pixels that GetImageSize uses. At densities 100 by 200,
        // fy is 0.5 and a y of 300 is stored as 150.
        if (xd < yd)
            fy = (double)xd / yd;
        else
            fx = (double)yd / xd;
    }
    int dest = InsertImage(rec);
    if (dest < 0)
        return false;
    // Both links name the same spot of the scene, once in each picture's pixels. Linked ignores a
    // link without its counterpart, so both are needed.
    if (!SetLink(origIndex, (int)(pts[0] * fx + 0.5), (int)(pts[1] * fy + 0.5), dest) ||
        !SetLink(dest, (int)(pts[2] * fx + 0.5), (int)(pts[3] * fy + 0.5), origIndex))
        return false;
    origIndex = -1;
    return true;
}

// ---------------------------------------------------------------- alignment

namespace {

bool reportStep(PpanoProgress shown, const char* text, int percent)
{
    // Without a callback the work goes on; a callback that returns 0 cancels it.
    return !shown || shown(text, percent) != 0;
}

// Reads rectangle win of the reader's picture in its native colour space
// and maps it to grey float scaled by scale.
bool readGrey(_ImgStruct* grey, _ImgReader* ir, const _ImgRect& win, float scale)
{
    _ImgColorSpace native = ir->cs;
    native.cstatic = 0;
    _ImgStruct raw = {win.xright - win.xleft, win.ybottom - win.ytop, &native, 0, nullptr, nullptr};
    if (!PnewImage(&raw, 0))
        return false;
    _ImgReadBuf rb = {native, win, 1, raw.img};
    bool ok = ir->ri && ir->ri->readRec && ir->ri->readRec(ir, &rb) == 0;
    if (!ok) {
        PreportReaderErr(ir);
    } else if (rb.buf != raw.img || ImgPixelSize(&rb.cs) != ImgPixelSize(&native)) {
        dmessage(DMCparameter, "Read buffer problem in AlignAnchor", __FILE__, __LINE__);
        if (rb.buf != raw.img)
            free(rb.buf);
        ok = false;
    }
    if (ok) {
        // A different colour space with the same pixel size is accepted, so the pixels are
        // described by what the reader returned.
        _ImgColorSpace got = rb.cs;
        got.cstatic = 0;
        _ImgStruct view = raw;
        view.csp = &got;
        // The view only borrows raw's pixels; without the memory object they are released once,
        // through raw.
        view.mobj = nullptr;
        *grey = {raw.xres, raw.yres, &ICS_Y, 0, nullptr, nullptr};
        ok = PmapImage(grey, &view, scale);
    }
    PfreeImage(&raw);
    return ok;
}

} // namespace

bool PPanorama::ReadWindow(_ImgStruct* grey, const DBRecord& rec, const _ImgRect* anchor, int W,
                           float scale, int percent, PpanoProgress shown, bool origin)
{
    _ImgReader* ir = PopenImageD(rec, false);
    if (!ir)
        return false;
    // The origin's colour space is the reference for the destination, so the origin has to be read
    // first. A mismatch only warns, since both windows are mapped to grey anyway.
    if (origin) {
        space = ir->cs;
        space.cstatic = 0;
    } else if (!PmatchColorSpace(&ir->cs, &space, PICMall)) {
        dmessage(DMCwarning, "Mismatched image color spaces", __FILE__, __LINE__);
    }
    dmessagef(DMCtrace, __FILE__, __LINE__, "Reading feature from '%s'", ir->file);
    char text[IR_FILELEN + 32];
    snprintf(text, sizeof text, "Reading feature from '%s'", ir->file);
    bool ok = reportStep(shown, text, percent);
    // Centres a square of side W on the anchor: for 100 to 200 and W 60, x0 is (300 - 60) / 2 =
    // 120 and the window ends at 180.
    int x0 = (anchor->xleft + anchor->xright - W) / 2,
        y0 = (anchor->ytop + anchor->ybottom - W) / 2;
    _ImgRect win;
    win = _ImgRect{x0, x0 + W, y0, y0 + W};
    // Checked against the size of the opened file, not the record's, which may differ. After a
    // cancel or a bad window nothing is read, but the reader is still closed below.
    ok = ok && win.xright <= ir->xres && win.ybottom <= ir->yres && x0 >= 0 && y0 >= 0;
    ok = ok && readGrey(grey, ir, win, scale);
    closeReader(ir);
    return ok;
}

bool PPanorama::AlignAnchor(int pts[4], const DBRecord& dest, const _ImgRect* r)
{
    if (origIndex < 0 || origIndex >= members.GetSize() || !r)
        return false;
    const DBRecord& orig = members[origIndex];
    const int oh = fieldInt(orig, PDBFysize), dh = fieldInt(dest, PDBFysize);
    int W =
        PanchorWindow(&origRect, fieldInt(orig, PDBFxsize), oh, r, fieldInt(dest, PDBFxsize), dh);
    if (W < 2)
        return false;
    // The callback is used only when both pictures are tall enough; a null one makes every
    // reportStep succeed.
    PpanoProgress shown = oh >= PROGRESS_HEIGHT && dh >= PROGRESS_HEIGHT ? progress : nullptr;
    float so = PpanoStoNits(orig), sd = PpanoStoNits(dest);
    // Puts the destination's grey values in the origin's units: with 50 for the origin and 100 for
    // the destination they are doubled, so equal luminance gives equal grey. If either value is
    // missing, both stay as read.
    float scale = so > 0 && sd > 0 ? sd / so : 1.f;
    _ImgStruct wa = noImage(), wb = noImage(), ba = noImage(), bb = noImage();
    bool ok = ReadWindow(&wa, orig, &origRect, W, 1.f, 0, shown, true) &&
              ReadWindow(&wb, dest, r, W, scale, 30, shown, false) &&
              reportStep(shown, "Matching features", 60);
    if (ok) {
        dmessage(DMCtrace, "Attempting to match image features", __FILE__, __LINE__);
        ba = {W, W, &ICS_Y, 0, nullptr, nullptr};
        bb = ba;
        ok = PblurImage(&ba, &wa, FEATURE_BLUR) && PblurImage(&bb, &wb, FEATURE_BLUR) &&
             matchPoint(pts, &ba, &bb, shown);
    }
    // Runs on success and failure alike; images that were never filled are still empty.
    for (_ImgStruct* im : {&wa, &wb, &ba, &bb})
        PfreeImage(im);
    if (!ok)
        return false;
    // matchPoint works in window pixels, so each window's corner is added back. The expression
    // must stay the same as in ReadWindow: a match at 25 in a window starting at 120 is 145 in the
    // picture.
    pts[0] += (origRect.xleft + origRect.xright - W) / 2;
    pts[1] += (origRect.ytop + origRect.ybottom - W) / 2;
    pts[2] += (r->xleft + r->xright - W) / 2;
    pts[3] += (r->ytop + r->ybottom - W) / 2;
    // The result is ignored, as it is too late to cancel.
    reportStep(shown, "Done", 100);
    return true;
}

// ---------------------------------------------------------------- checking

bool PPanorama::Linked(int a, int b, ABitMap* visited, int64_t offset[2])
{
    // The offset starts at zero on the target and grows as the recursion returns, so only steps on
    // the successful path are added. It ends as b's top-left corner relative to a's.
    if (a == b) {
        if (offset)
            offset[0] = offset[1] = 0;
        return true;
    }
    // Each member is entered once, so a loop of links cannot recurse forever. Without a bitmap
    // only a == b can succeed.
    if (!visited || !visited->TestAndSet((uint32_t)a))
        return false;
    PpanoLink links[PPANO_MAXLINKS], back;
    for (int k = GetLinks(a, links); k-- > 0;) {
        int p = links[k].partner;
        if (p < 0 || p >= members.GetSize() || FindLink(p, a, &back) < 0)
            continue;
        if (Linked(p, b, visited, offset)) {
            if (offset) {
                // If the shared point is at 900 in a and at 100 in its partner, the partner begins
                // 800 to the right of a.
                offset[0] += (int64_t)links[k].x - back.x;
                offset[1] += (int64_t)links[k].y - back.y;
            }
            return true;
        }
    }
    return false;
}

const char* PPanorama::CheckPano(_ImgColorSpace* cs, int size[2], int origin[2])
{
    const int n = members.GetSize();
    if (n < 2)
        return "Too few images for panorama";
    // Filled before the other checks, so a later error still leaves cs set.
    if (cs) {
        *cs = space;
        cs->cstatic = 0;
    }
    const bool sizes = size || origin;
    int sz[2];
    if (sizes && !GetImageSize(sz, 0))
        return "Bad image size";
    // Member 0 sits at 0, 0, and the box starts as its own rectangle.
    int64_t lo[2] = {0, 0}, hi[2] = {sizes ? sz[0] : 0, sizes ? sz[1] : 0};
    for (int i = n - 1; i >= 1; i--) {
        if (!PmatchOrient(members[i], members[0]))
            return "Images do not match orientation";
        // Every search needs a fresh bitmap, or members visited for the previous target would
        // block the way.
        ABitMap visited((uint32_t)n, false);
        int64_t off[2] = {0, 0};
        if (!Linked(0, i, &visited, off))
            return "Image set not fully joined";
        if (!sizes)
            continue;
        if (!GetImageSize(sz, i))
            return "Bad image size";
        // For pictures 1000 wide, one at 800 and one at -700 stretch the box from -700 to 1800: a
        // width of 2500, with member 0 at 700.
        for (int c = 0; c < 2; c++) {
            lo[c] = std::min(lo[c], off[c]);
            hi[c] = std::max(hi[c], off[c] + sz[c]);
        }
    }
    // The spans are compared in 64 bits before they are narrowed to int for PsizeOK.
    if (sizes && (hi[0] - lo[0] > INT32_MAX || hi[1] - lo[1] > INT32_MAX ||
                  !PsizeOK((int)(hi[0] - lo[0]), (int)(hi[1] - lo[1]), 1)))
        return "Bad image size";
    if (size) {
        size[0] = (int)(hi[0] - lo[0]);
        size[1] = (int)(hi[1] - lo[1]);
    }
    if (origin) {
        // Where member 0's corner lies in the whole picture; never negative, since lo starts at 0
        // and only falls.
        origin[0] = (int)-lo[0];
        origin[1] = (int)-lo[1];
    }
    return nullptr;
}
