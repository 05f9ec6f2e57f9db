// The viewer's record values without a window.
#include "regions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dbase.h"
#include "numread.h"

bool StoredRectValid(const _ImgRect& r, int64_t w, int64_t h)
{
    // The right and bottom edges are exclusive: xright may equal w, while xleft equal to xright is
    // an empty rectangle and fails.
    return r.xleft >= 0 && r.xleft < r.xright && r.xright <= w && r.ytop >= 0 &&
           r.ytop < r.ybottom && r.ybottom <= h;
}

std::vector<int> AppendRegion(const DBField& field, int kept, const _ImgRect& r)
{
    // A kept of 0 or less reads nothing from the field, and the result is r alone.
    std::vector<int> values(std::max(kept, 0) + 4);
    const int n = kept > 0 ? field.Get(values.data(), kept) : 0;
    // With 10 values read, 10 % 4 is 2, so 8 stay and the new rectangle brings the list to 12. A
    // kept of 96 therefore yields at most 100.
    values.resize(n - n % 4);
    values.insert(values.end(), {r.xleft, r.ytop, r.xright, r.ybottom});
    return values;
}

std::vector<std::string> PadCaptions(const DBField& field, int index, const std::string& text)
{
    std::vector<const char*> stored(field.GetNV());
    const int n = stored.empty() ? 0 : field.Get(stored.data(), (int)stored.size());
    std::vector<std::string> texts(n);
    for (int i = 0; i < n; ++i)
        texts[i] = stored[i] ? stored[i] : "";
    if (index < 0)
        return texts;
    // With 2 stored texts and index 5 the list grows to 6, entries 2 to 4 being empty. A smaller
    // index overwrites in place and drops nothing.
    if ((size_t)index >= texts.size())
        texts.resize((size_t)index + 1);
    texts[index] = text;
    return texts;
}

namespace {

NumberRules TypedRules()
{
    NumberRules rules;
    rules.before = NB_SPACE_TAB;
    rules.after = NB_SPACE_TAB;
    return rules;
}

} // namespace

bool ReadLuminance(const char* text, double* value)
{
    double v = 0;
    // The v <= 0 test alone would let NaN and positive infinity through, hence the separate
    // finiteness check.
    if (!readReal(text, TypedRules(), &v) || !std::isfinite(v) || v <= 0)
        return false;
    *value = v;
    return true;
}

bool ReadPosition(const char* text, int total, int* position)
{
    int v = 0;
    if (!readInteger(text, TypedRules(), &v) || v < 1 || v > total)
        return false;
    *position = v;
    return true;
}

float CalibrationFactor(double typed, float measured)
{
    if (!std::isfinite(typed) || !std::isfinite(measured) || typed <= 0 || measured <= 0)
        return 0;
    const float f = (float)typed / measured;
    // The single-precision quotient can still overflow to infinity or underflow to 0 from valid
    // inputs, so it is checked again.
    return std::isfinite(f) && f > 0 ? f : 0;
}

bool FactorMatters(double f)
{
    // The negated form makes NaN count as mattering, which is why OfferReplace tests for
    // finiteness itself.
    return !(f >= 0.995 && f <= 1.005);
}

bool OfferReplace(double s, bool temporary)
{
    return !temporary && std::isfinite(s) && s > 0 && FactorMatters(s);
}

std::string ShortMake(const char* make)
{
    if (!make)
        return std::string();
    // The bounded scan never reads past 31 bytes, so a make that fills its buffer needs no
    // terminator within them.
    const size_t n = strnlen(make, 31);
    std::string s(make, n);
    const size_t blank = s.find_first_of(" \t");
    return blank == std::string::npos ? s : s.substr(0, blank);
}
