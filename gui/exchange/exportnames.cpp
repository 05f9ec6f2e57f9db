/*
 * Works out names, numbers, sizes and record choices for image export by plain computation,
 * without writing a file or showing a window. Names pass through exportLeafName and replaceSuffix
 * or come from numberedName, with the number searched through a caller's taken test. A crop text
 * becomes an aspect, which exportBox turns into a target size and zoom.
 */
#include "exportnames.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbase.h"
#include "pcontextstate.h"
#include "pstrings.h"
#include "quorvex.h"

bool exportLeafName(const char* value, std::string* leaf)
{
    if (!value)
        return false;
    const char* slash = strrchr(value, '/');
    const std::string name = slash ? slash + 1 : value;
    if (name.empty() || name == "." || name == "..")
        return false;
    // The unsigned type matters: with a signed char, UTF-8 bytes from 0x80 up would be negative
    // and refused as control bytes.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return false;
    *leaf = name;
    return true;
}

std::string replaceSuffix(const std::string& leaf, const char* suffix)
{
    const size_t dot = leaf.rfind('.');
    const std::string base = dot == std::string::npos || dot == 0 ? leaf : leaf.substr(0, dot);
    return base + "." + suffix;
}

std::string numberedName(long n)
{
    char name[32];
    // Four digits are a minimum: 7 gives img0007.jpg and 12345 gives img12345.jpg.
    snprintf(name, sizeof name, "img%04ld.jpg", n);
    return name;
}

long findNextNumber(const std::function<bool(long)>& taken)
{
    long n = 1;
    while (taken(n)) {
        // Another doubling would pass the bound, so the search goes on one by one from here.
        if (n > EXPORT_MAX_NUMBER / 2)
            return skipTakenNumbers(n, taken);
        n *= 2;
    }
    // From here low is taken (or 0) and n is free. With 1 to 5 taken, n stops at 8 and low is 4; 6
    // is free, 5 is taken, and 6 is returned.
    long low = n / 2;
    while ((low + n) / 2 > low) {
        const long mid = (low + n) / 2;
        if (taken(mid))
            low = mid;
        else
            n = mid;
    }
    return n;
}

long skipTakenNumbers(long n, const std::function<bool(long)>& taken)
{
    for (n = n < 1 ? 1 : n; n <= EXPORT_MAX_NUMBER; ++n)
        if (!taken(n))
            return n;
    return -1;
}

double cropAspectFromText(const char* text)
{
    if (!text)
        return 0;
    const char* x = strchr(text, 'x');
    if (!x)
        return 0;
    const double a = strtod(std::string(text, x).c_str(), nullptr);
    const double b = strtod(x + 1, nullptr);
    // Written as !(a > 0) so that NaN is refused too.
    if (!(a > 0) || !(b > 0) || !std::isfinite(a) || !std::isfinite(b))
        return 0;
    return a < b ? a / b : b / a;
}

bool exportBox(int W, int H, int maxW, int maxH, double crop, ExportBox* box)
{
    if (W < 1 || H < 1)
        return false;
    double a = double(H) / W;
    // crop is short side over long side, so it is inverted for upright and square images.
    if (crop > 0.01)
        a = a < 1 ? crop : 1 / crop;
    double w = maxW > 0 && maxW < W ? maxW : W;
    double h = maxH > 0 && maxH < H ? maxH : H;
    if (w * a > h)
        w = std::floor(h / a + 0.5);
    else
        h = std::floor(w * a + 0.5);
    if (w < 1 || h < 1 || w > INT_MAX || h > INT_MAX)
        return false;
    box->w = int(w);
    box->h = int(h);
    // The larger of the two ratios is kept so that the image covers the box. For 6000 by 4000 with
    // limits of 1500 and crop 1, the box is 1500 by 1500 and the zoom 1500/4000; the scaled width
    // of 2250 overhangs the box.
    if (int64_t(box->w) * H > int64_t(box->h) * W) {
        box->zoomNum = box->w;
        box->zoomDen = W;
    } else {
        box->zoomNum = box->h;
        box->zoomDen = H;
    }
    return true;
}

int exposureModeFromBits(int bits)
{
    // The human-response option is 0x2 in the dialog word but 4 in the exposure mode, so the bits
    // cannot be passed through unchanged.
    return (bits & IEB_TONEMAP ? 1 : 0) | (bits & IEB_HUMAN ? 4 : 0);
}

bool isSelf(const std::string& folder, const std::string& leaf, const DBRecord& rec)
{
    const DBField& file = PDBgetField(rec, PDBFfile);
    if (folder.empty() || file.GetNV() == 0 || strcmp_nc(leaf.c_str(), file.GetString(0)) != 0)
        return false;
    const DBField& location = PDBgetField(rec, PDBFlocation);
    // A record may hold several locations, and a match with one of them is enough.
    for (int i = 0; i < location.GetNV(); ++i)
        if (folder == location.GetString(i))
            return true;
    return false;
}

std::vector<int> chosenRecords(const PContextState& state)
{
    std::vector<int> chosen;
    const int n = state.Display().GetSize();
    for (int i = 0; state.NextSelected(&i) && i < n; ++i)
        chosen.push_back(i);
    if (chosen.empty())
        for (int i = 0; i < n; ++i)
            chosen.push_back(i);
    return chosen;
}

std::string recordFileName(const DBRecord& rec)
{
    const DBField& file = PDBgetField(rec, PDBFfile);
    return file.GetNV() && file.GetDT() == DBDTstring ? file.GetString(0) : "Unknown";
}
