// fuzz-link: bv_gui_viewer
// The viewer's ring model under any sequence of operations: inserting,
// stepping, jumping to an image, moving the current image, taking it out,
// marking images painted and shown.
//
// Input: pairs of bytes, an operation and its argument (a signed count or
// an index into the images made so far).
//
// Must hold: head and current are null together; the current image's
// position lies in 0 .. count - 1; the count is the number of images
// inserted and not taken out; the last painted and shown images are null
// or in the ring.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "viewerring.h"

static bool InRing(const ViewerRing& ring, const PImageRing* p)
{
    return !p || ring.Index(p) >= 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ViewerRing ring;
    std::vector<PImageRing*> inRing;
    for (size_t i = 0; i + 1 < size && i < 512; i += 2) {
        const int arg = (int8_t)data[i + 1];
        switch (data[i] % 9) {
        case 0: {
            PImageRing* ir = new PImageRing("", nullptr);
            ring.Insert(ir);
            inRing.push_back(ir);
            break;
        }
        case 1: ring.Advance(arg); break;
        case 2: ring.Step(arg & 1); break;
        case 3:
            if (!inRing.empty())
                ring.AdvanceTo(inRing[(size_t)(arg & 0x7f) % inRing.size()]);
            break;
        case 4: ring.Reposition(arg); break;
        case 5:
            if (PImageRing* gone = ring.TakeCurrent()) {
                for (size_t k = 0; k < inRing.size(); ++k)
                    if (inRing[k] == gone)
                        inRing.erase(inRing.begin() + (long)k);
                delete gone;
            }
            break;
        case 6: ring.MarkShown(); break;
        case 7: ring.MarkPainted(); break;
        default: ring.ForgetShown(); break;
        }
        if ((ring.Head() == nullptr) != (ring.Current() == nullptr))
            abort();
        if (ring.Count() != (int)inRing.size())
            abort();
        const int at = ring.Index(nullptr);
        if (ring.Current() ? (at < 0 || at >= ring.Count()) : at != -1)
            abort();
        if (ring.Head() && ring.Index(ring.Head()) != 0)
            abort();
        if (!InRing(ring, ring.LastPainted()) || !InRing(ring, ring.LastShown()))
            abort();
    }
    return 0;
}
