/*
 * Keeps the open images as a circular list, with pointers to the current image and to the head,
 * from which positions count. Moving sets dirty on the image reached so that it gets rendered, and
 * the last shown image lets Advance and Step skip that. Changes to the ring must keep head and
 * current inside it, or both null.
 */
#include "viewerring.h"

ViewerRing::~ViewerRing()
{
    // Deleting one view deletes the views still linked to it.
    delete head;
}

void ViewerRing::Insert(PImageRing* ir)
{
    if (!ir)
        return;
    if (current)
        ir->JoinRing(current);
    current = ir;
    if (!head)
        head = ir;
}

void ViewerRing::Advance(int n)
{
    if (!current)
        return;
    PImageRing* p = current;
    for (; n > 0; --n)
        p = p->GetNext();
    for (; n < 0; ++n)
        p = p->GetPrev();
    // Leaves current as it was, whereas Step moves current first and then only withholds the dirty
    // mark.
    if (p == lastShown)
        return;
    current = p;
    current->dirty = true;
}

void ViewerRing::AdvanceTo(const PImageRing* ir)
{
    if (!current)
        return;
    PImageRing* p = current;
    do {
        if (p == ir) {
            current = p;
            break;
        }
        p = p->GetNext();
    } while (p != current);
    current->dirty = true;
}

bool ViewerRing::Step(bool forward)
{
    if (!current)
        return false;
    PImageRing* p = forward ? current->GetNext() : current->GetPrev();
    current = p;
    if (p == lastShown)
        return false;
    p->dirty = true;
    return true;
}

int ViewerRing::Index(const PImageRing* ir) const
{
    if (!head)
        return -1;
    if (!ir)
        ir = current;
    int i = 0;
    const PImageRing* p = head;
    do {
        if (p == ir)
            return i;
        ++i;
        p = p->GetNext();
    } while (p != head);
    return -1;
}

int ViewerRing::Count() const
{
    if (!current)
        return 0;
    int n = 0;
    const PImageRing* p = current;
    do {
        ++n;
        p = p->GetNext();
    } while (p != current);
    return n;
}

bool ViewerRing::Reposition(int n)
{
    if (n == 0 || !current || current->GetNext() == current)
        return false;
    // The head must move on before the unlink, or it would point at an image outside the ring.
    if (current == head)
        head = current->GetNext();
    // Unlink returns the previous image, from which the steps count. In A B C with head and
    // current A, n = 1 starts at C and reaches B; A rejoins after B, giving B A C.
    PImageRing* reached = current->Unlink();
    for (int i = n; i > 0; --i)
        reached = reached->GetNext();
    for (int i = n; i < 0; ++i)
        reached = reached->GetPrev();
    // Moving back to just before the head makes the moved image the new head: B moved by -1 in A B
    // C gives B A C.
    if (n < 0 && head == reached->GetNext())
        head = current;
    current->JoinRing(reached);
    return true;
}

PImageRing* ViewerRing::TakeCurrent()
{
    PImageRing* gone = current;
    if (!gone)
        return nullptr;
    PImageRing* prev = gone->Unlink();
    current = prev;
    if (gone == head) {
        // prev is null when the last image leaves, and head and current then become null together.
        if (prev)
            current = prev->GetNext();
        head = current;
    }
    if (gone == lastPainted)
        lastPainted = nullptr;
    // Cleared whichever image left, so that the next move marks its target for rendering.
    lastShown = nullptr;
    return gone;
}

PImageRing* ViewerRing::Match(const DBRecord& rec) const
{
    if (!current)
        return nullptr;
    PImageRing* p = current;
    do {
        if (p->GetRec() == rec)
            return p;
        p = p->GetNext();
    } while (p != current);
    return nullptr;
}
