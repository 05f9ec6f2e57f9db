// The viewer's ring of open images without a window: which image is
// current, which is the head (position 0), and which were last painted
// and last shown. The images are the pipeline's PImageRing views; this
// model owns them and deletes what is left when it goes.
//
// Invariants:
// 1. Head and current are null together, exactly when the ring is empty.
// 2. Positions count forward from the head: 0 .. Count() - 1.
// 3. Last painted and last shown are null or images of the ring.
#ifndef BV_VIEWERRING_H
#define BV_VIEWERRING_H

#include "pimagering.h"

class ViewerRing {
public:
    ViewerRing() = default;
    ~ViewerRing();
    ViewerRing(const ViewerRing&) = delete;
    ViewerRing& operator=(const ViewerRing&) = delete;

    PImageRing* Current() const { return current; }
    PImageRing* Head() const { return head; }
    PImageRing* LastPainted() const { return lastPainted; }
    PImageRing* LastShown() const { return lastShown; }
    void MarkPainted() { lastPainted = current; }
    void MarkShown() { lastShown = current; }
    void ForgetShown() { lastShown = nullptr; }

    // Takes ir (alone) into the ring after the current image; it becomes
    // current, and the head when the ring was empty.
    void Insert(PImageRing* ir);
    // n steps forward (back for n < 0); the image reached becomes current
    // and is marked for rendering unless it is the last shown one, when
    // nothing changes.
    void Advance(int n);
    // ir becomes current when it is in the ring; the current image is
    // marked for rendering either way.
    void AdvanceTo(const PImageRing* ir);
    // One step; false when nothing changed (empty ring, or the neighbour
    // is the last shown image).
    bool Step(bool forward);
    // Position of ir (null: the current one); -1 when not in the ring.
    int Index(const PImageRing* ir) const;
    int Count() const;
    // Moves the current image n places; false when nothing moved.
    bool Reposition(int n);
    // Takes the current image out of the ring and gives it to the caller;
    // its previous image becomes current (the successor when it was the
    // head, which becomes head). Null for an empty ring.
    PImageRing* TakeCurrent();
    // The image whose record equals rec, the current one first; null when
    // none does.
    PImageRing* Match(const DBRecord& rec) const;

private:
    PImageRing* current = nullptr;
    PImageRing* head = nullptr;
    PImageRing* lastPainted = nullptr;
    PImageRing* lastShown = nullptr;
};

#endif
