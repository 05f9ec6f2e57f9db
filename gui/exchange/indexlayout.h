// The layout of index sheets without a display: page units per inch, the
// thumbnail grid with its spread gaps, the page count, the placement of
// the header's three texts and of a cell's label, and the header texts.
// The printout measures texts and draws; everything it decides is here.
//
// Invariant: a layout with rows or columns of 0 has no pages, and no
// measure below one unit ever reaches a division.
#ifndef BV_INDEXLAYOUT_H
#define BV_INDEXLAYOUT_H

#include <string>

// The four thumbnail sizes of the Print Index dialog, largest first.
enum { INDEX_SIZES = 4 };
struct IndexSize {
    double thumbInches;
    double fontInches; // label height
    double sepInches;  // gap between cells
    const char* label; // the dialog's choice
};
extern const IndexSize kIndexSizes[INDEX_SIZES];

// Point size of the header and label font of size index size.
int indexFontPoints(int size);

struct IndexRect {
    int x, y, width, height;
};

// What the printout knows of its page: the printer's resolution, the
// paper in device pixels and in page units, and the printable area in
// page units.
struct IndexPage {
    int ppiX, ppiY;
    int paperPixelsW, paperPixelsH;
    int paperUnitsW, paperUnitsH;
    IndexRect area;
};

struct IndexLayout {
    double unitsX = 0, unitsY = 0; // page units per inch
    int thumbW = 0, thumbH = 0;
    int gapW = 0, gapH = 0;
    int labelH = 0;
    int columns = 0, rows = 0;
    int pages = 0;
};

// Lays out count records at size index size (clamped to 0..3). False,
// with rows, columns and pages 0, when the page cannot hold one cell or
// a measure of it is below one unit: the caller reports "Page too small
// for this size thumbnail.".
bool layoutIndex(const IndexPage& page, int size, int count, IndexLayout* out);

// Top-left of the cell at slot (0 = first on the page) in the grid whose
// top-left is (x0, y0).
void indexCellOrigin(const IndexLayout& layout, int slot, int x0, int y0, int* x, int* y);

// Where the header's texts go, given their widths: the page text's x,
// the right text's x, whether the right text is the date alone, and
// whether it is clipped at the area's right edge. Pushed texts keep gapW
// (a blank's width) from the text before them.
struct IndexHeader {
    int pageX = 0;
    int rightX = 0;
    bool dateOnly = false;
    bool clip = false;
};
IndexHeader placeIndexHeader(int areaW, int titleW, int pageW, int rightW, int dateW, int gapW);

// A label's x in its cell and whether it is clipped to the cell.
int placeIndexLabel(int thumbW, int labelW, bool* clip);

// The title: by album, catalog, folder, else empty. all: every displayed
// record is printed. catalogPath: the catalog's file.
std::string indexTitle(const char* album, bool all, const char* source,
                       const char* catalogPath);
// "Sorted by <field>[ (reverse)]" or "Sorted by hand", then the time text
// after a blank when it is not empty. field null: no sort key.
std::string indexSortText(const char* field, bool reverse, const std::string& time);
// "<date> <HH>::<MM>" of t in local time, the date as the locale writes it.
std::string indexTimeText(long t);
std::string indexDateText(long t);

#endif
