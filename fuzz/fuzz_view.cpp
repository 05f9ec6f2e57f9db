// fuzz-link: bv_picture
// View option text as it comes from picture headers and the catalog: parse,
// format, check, and when the view is usable map rays and points through it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    ViewParams v = stdview;
    sscanview(&v, text.c_str());
    viewopt(&v);
    isview(text.c_str());
    if (setview(&v) != nullptr)
        return 0;
    FVECT org, dir, ip;
    for (double x : {0.0, 0.25, 0.5, 1.0})
        for (double y : {0.0, 0.5, 0.9})
            if (viewray(org, dir, &v, x, y) >= 0) {
                FVECT p = {org[0] + dir[0], org[1] + dir[1], org[2] + dir[2]};
                viewloc(ip, &v, p);
            }
    return 0;
}
