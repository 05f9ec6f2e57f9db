/*
 * Turns a printer's page measures and a thumbnail size into a grid of cells, and places and words
 * the texts around it. layoutIndex fills the IndexLayout from which indexCellOrigin later finds
 * each cell, so both speak the same page units. The header and label functions work on text widths
 * the caller has measured beforehand. Nothing is remembered between calls.
 */
#include "indexlayout.h"

#include <cstring>
#include <ctime>

const IndexSize kIndexSizes[INDEX_SIZES] = {
    {3.0, 0.18, 0.09, "&Preview  (3 in)"},
    {1.5, 0.13, 0.06, "&Large  (1.5 in)"},
    {0.75, 0.10, 0.04, "&Medium  (3/4 in)"},
    {0.375, 0.05, 0.02, "&Small  (3/8 in)"},
};

namespace {

int ClampSize(int size)
{
    return size < 0 ? 0 : size >= INDEX_SIZES ? INDEX_SIZES - 1 : size;
}

// Returns false so that layoutIndex can leave in one statement; measures already computed stay in
// out.
bool TooSmall(IndexLayout* out)
{
    out->columns = out->rows = out->pages = 0;
    return false;
}

} // namespace

int indexFontPoints(int size)
{
    const IndexSize& s = kIndexSizes[ClampSize(size)];
    // The font is the label height less 15% of the cell gap, at 72 points to the inch: size 1
    // gives (0.13 - 0.009) * 72 = 8.7, cut to 8.
    return (int)((s.fontInches - 0.15 * s.sepInches) * 72);
}

bool layoutIndex(const IndexPage& page, int size, int count, IndexLayout* out)
{
    *out = IndexLayout();
    // A device that reports no paper or no resolution would divide by zero.
    if (page.ppiX < 1 || page.ppiY < 1 || page.paperPixelsW < 1 || page.paperPixelsH < 1 ||
        page.paperUnitsW < 1 || page.paperUnitsH < 1 || page.area.width < 1 ||
        page.area.height < 1)
        return TooSmall(out);
    out->unitsX = (double)page.paperUnitsW * page.ppiX / page.paperPixelsW;
    out->unitsY = (double)page.paperUnitsH * page.ppiY / page.paperPixelsH;
    const IndexSize& s = kIndexSizes[ClampSize(size)];
    out->thumbW = (int)(s.thumbInches * out->unitsX);
    out->thumbH = (int)(s.thumbInches * out->unitsY);
    out->gapW = (int)(s.sepInches * out->unitsX);
    out->gapH = (int)(s.sepInches * out->unitsY);
    out->labelH = (int)(s.fontInches * out->unitsY);
    if (out->thumbW < 1 || out->thumbH < 1)
        return TooSmall(out);
    const int areaW = page.area.width, areaH = page.area.height;
    // n columns need n - 1 gaps, so one gap is added to the area before dividing: size 1 at 100
    // units per inch on a width of 750 gives 756 / 156 = 4.
    out->columns = (areaW + out->gapW) / (out->thumbW + out->gapW);
    // One label height is set aside for the header, and each row counts the gap above it: a height
    // of 1000 gives 987 / 169 = 5.
    out->rows = (areaH - out->labelH) / (out->thumbH + out->gapH + out->labelH);
    if (out->columns <= 0 || out->rows <= 0)
        return TooSmall(out);
    // The leftover width is spread over the gaps, here (750 - 600) / 3 = 50. A single column has
    // no gap; the 1 keeps the division defined.
    const int spreadW = out->columns - 1 > 1 ? out->columns - 1 : 1;
    out->gapW = (areaW - out->columns * out->thumbW) / spreadW;
    // There are as many vertical gaps as rows, the first lying between header and grid: (987 - 5 *
    // 163) / 5 = 34.
    out->gapH = (areaH - out->labelH - out->rows * (out->thumbH + out->labelH)) / out->rows;
    const int cells = out->rows * out->columns;
    // Rounds up for a part-filled last page: 41 records in 20 cells make 3 pages.
    out->pages = count > 0 ? count / cells + (count % cells != 0) : 0;
    return true;
}

void indexCellOrigin(const IndexLayout& layout, int slot, int x0, int y0, int* x, int* y)
{
    const int columns = layout.columns > 0 ? layout.columns : 1;
    const int j = slot / columns, k = slot % columns;
    *x = x0 + k * (layout.thumbW + layout.gapW);
    *y = y0 + j * (layout.thumbH + layout.gapH + layout.labelH);
}

// Places from left to right, each text pushed by the one before. With area 500, title 200, page
// 80, right 250, date 60 and gap 5, the page text moves to 210, the right text would start at 250
// but must not before 295, so the date alone goes to 440.
IndexHeader placeIndexHeader(int areaW, int titleW, int pageW, int rightW, int dateW, int gapW)
{
    IndexHeader h;
    int e = titleW > 0 ? titleW + gapW : 0;
    h.pageX = (areaW - pageW) / 2;
    if (h.pageX < e)
        h.pageX = e;
    e = h.pageX + pageW + gapW;
    h.rightX = areaW - rightW;
    if (h.rightX < e) {
        h.dateOnly = true;
        h.rightX = areaW - dateW;
    }
    if (h.rightX < e) {
        h.rightX = e;
        h.clip = true;
    }
    return h;
}

int placeIndexLabel(int thumbW, int labelW, bool* clip)
{
    const int x = (thumbW - labelW) / 2;
    *clip = x < 0;
    return x < 0 ? 0 : x;
}

namespace {

// The catalog's file name without folder and suffix.
std::string CatalogName(const char* path)
{
    std::string name = path ? path : "";
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    // The folder is already gone, so a dot in it cannot match; a leading dot belongs to the name
    // and stays.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

std::string TimeText(long t, const char* format)
{
    const time_t when = (time_t)t;
    struct tm local;
    if (!localtime_r(&when, &local))
        return "";
    char text[128];
    // strftime returns 0 when the text does not fit and leaves the buffer undefined, so the length
    // decides what is copied.
    const size_t n = strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

} // namespace

std::string indexTitle(const char* album, bool all, const char* source,
                       const char* catalogPath)
{
    if (album && *album)
        return std::string(all ? "Index" : "Partial index") + " of album '" + album + "'";
    source = source ? source : "";
    if (std::strcmp(source, "*DB") == 0)
        return "Index from catalog '" + CatalogName(catalogPath) + "'";
    // Other sources that begin with an asterisk get no title.
    if (*source && *source != '*')
        return std::string("Index from folder '") + source + "'";
    return "";
}

std::string indexSortText(const char* field, bool reverse, const std::string& time)
{
    std::string text = "Sorted by ";
    if (field)
        text += std::string(field) + (reverse ? " (reverse)" : "");
    else
        text += "hand";
    if (!time.empty())
        text += " " + time;
    return text;
}

std::string indexDateText(long t)
{
    return TimeText(t, "%x");
}

std::string indexTimeText(long t)
{
    const std::string date = indexDateText(t);
    return date + " " + TimeText(t, "%H:%M");
}
