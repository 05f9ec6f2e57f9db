// Panoramas: overlapping photographs joined by hand-placed anchor links,
// checked for completeness and rendered into one canvas with blended
// seams.
//
// Invariants:
// 1. Members are copies of catalog records bound to a private copy of the
//    first member's field table, which adds the integer array "PanoLink".
// 2. A member's PanoLink holds up to six links of (x, y, partner): the
//    anchor point in this member in square pixels, and the partner's
//    member index. Every link is stored in both members, so the partner's
//    origin lies at (x - partner x, y - partner y) in this member's frame.
// 3. Links form a tree rooted at member 0: a new image joins through one
//    link to a member already present. A link whose partner lies outside
//    the members or lacks its link-back is never followed.
// 4. Square pixels: the axis of the higher density is scaled down by the
//    density ratio. Densities and StoNits that are not positive and finite
//    count as absent.
// 5. Alignment reads two small windows, never whole images; rendering
//    decodes members at the output scale and blends only overlaps.
#ifndef BV_PPANO_H
#define BV_PPANO_H

#include <cstdint>

#include "abitmap.h"
#include "dbase.h"
#include "pimage.h"
#include "ppanoalign.h"

enum { PPANO_MAXLINKS = 6, PPANO_LINKVALUES = 3 * PPANO_MAXLINKS };

// Name of the link field.
extern const char* const linkName;

struct PpanoLink {
    int x, y;    // anchor point in this member, square pixels
    int partner; // member index of the other image
};

class PPanorama {
public:
    PPanorama();
    PPanorama(const PPanorama&) = delete;
    PPanorama& operator=(const PPanorama&) = delete;

    // Empties it; the progress callback stays.
    void ClearPano();
    // Member index of the same image file (by identity), -1 when none.
    int FindImage(const DBRecord& rec);
    // Member index (an existing one for a member), -1 on failure.
    int InsertImage(const DBRecord& rec);

    bool CheckOrig(const DBRecord& rec, const _ImgRect* r);
    // True with the anchor pending; false with "Bad panorama origin anchor".
    bool LinkOrig(const DBRecord& rec, const _ImgRect* r);
    bool CheckDest(const DBRecord& rec, const _ImgRect* r);
    // True with the link in both members and nothing pending; false keeps
    // the origin pending.
    bool LinkDest(const DBRecord& rec, const _ImgRect* r);
    // pts gets the origin point and the destination point, each in its own
    // image's stored pixels; false on failure or cancel.
    bool AlignAnchor(int pts[4], const DBRecord& dest, const _ImgRect* r);

    // Whether b is reachable from a (visited marks members already tried);
    // offset, when given, receives b's origin in a's square-pixel frame.
    bool Linked(int a, int b, ABitMap* visited, int64_t offset[2] = nullptr);
    // Null when the panorama can be built, else the reason. Fills the
    // colour space (not permanent), the size in square pixels and member
    // 0's origin in it.
    const char* CheckPano(_ImgColorSpace* cs = nullptr, int size[2] = nullptr,
                          int origin[2] = nullptr);
    // A member's size in square pixels; true when both sides exceed 1.
    bool GetImageSize(int size[2], int member) const;
    // Member 0's StoNits; -1 with no member or no usable value.
    float GetStoNits() const;

    // Renders into the canvas (its size a bounding box, its colour space
    // the result's; allocated when it has no pixels). The coverage, when
    // given, is set exactly over the placed members' rectangles. False
    // with the canvas's pixels released.
    bool RenderPano(_ImgStruct* canvas, ABitMap2* coverage);
    // Composites every member reachable from placed member i, which lies
    // at view of the canvas, at output scale s.
    bool RenderLinked(_ImgStruct* canvas, double s, int i, const _ImgStruct* view, ABitMap* placed,
                      ABitMap2* coverage);

    int GetNMembers() const { return members.GetSize(); }
    const DBRecord& GetMember(int i) const { return members[i]; }
    // For the caller's own edits of a member copy (its links included).
    DBRecord& GetMember(int i) { return members[i]; }
    // Links of a member, at most six (the first 18 values read); their count.
    int GetLinks(int member, PpanoLink links[PPANO_MAXLINKS]) const;
    int PendingOrigin() const { return origIndex; }
    const _ImgColorSpace& GetSpace() const { return space; }

    PpanoProgress progress = nullptr; // 0 answer cancels; null: no reports

private:
    bool SetLink(int member, int x, int y, int partner);
    int FindLink(int member, int partner, PpanoLink* found) const;
    bool ReadWindow(_ImgStruct* grey, const DBRecord& rec, const _ImgRect* anchor, int W,
                    float scale, int percent, PpanoProgress shown, bool origin);
    bool PlaceFirst(_ImgStruct* canvas, _ImgStruct* view, double s, const int origin[2]);
    bool AddPartner(_ImgStruct* canvas, double s, int i, const _ImgStruct* view, int px, int py,
                    const PpanoLink& link, ABitMap* placed, ABitMap2* coverage);

    _ImgColorSpace space; // cstatic -1 while unset
    DBFieldInfo fields;   // private table with "PanoLink"
    _ImgRect origRect;    // pending origin anchor
    int origIndex = -1;   // pending origin member, -1 none
    int linkField = -1;
    DBRecordList members;
};

// A member's usable StoNits (positive and finite), else 0.
float PpanoStoNits(const DBRecord& rec);

#endif
