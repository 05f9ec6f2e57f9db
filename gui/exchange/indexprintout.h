// Index sheets: a printout of the thumbnails of the selected (else all)
// displayed records in a grid, each labelled with its title (else its
// file name), under a header naming what the index covers, the page, the
// sort order and the time of printing.
//
// Invariants:
// 1. The printout copies its records and the header's facts when made: a
//    preview kept open while the display changes prints those, never
//    past the end of a changed list.
// 2. Layout decisions are those of indexlayout.h; a page that cannot hold
//    one cell leaves the printout without pages.
// 3. Record texts are drawn as they are, never used as formats.
#ifndef BV_INDEXPRINTOUT_H
#define BV_INDEXPRINTOUT_H

#include <string>

#include <wx/print.h>

#include "dbase.h"
#include "indexlayout.h"
#include "pimage.h"

class wxDC;

// The page range reported before the pages are prepared.
enum { INDEX_OPEN_RANGE = 9999 };

class BvIndexPrintout : public wxPrintout {
public:
    explicit BvIndexPrintout(const wxString& title);
    ~BvIndexPrintout() override;

    bool OnBeginDocument(int startPage, int endPage) override;
    void OnPreparePrinting() override;
    bool HasPage(int page) override;
    bool OnPrintPage(int page) override;
    void GetPageInfo(int* minPage, int* maxPage, int* selPageFrom, int* selPageTo) override;

    // The thumbnails of page p in rect (page units).
    void DrawPage(int page, const wxRect& rect);
    void PrintThumb(wxDC* dc, const DBRecord& rec, int x, int y);

    const IndexLayout& Layout() const { return layout; }
    int Records() const { return records.GetSize(); }
    // The header's title, fixed when the printout was made.
    const std::string& Title() const { return title; }
    // The clock of the header; tests set it.
    static long (*clock)();

    // The sizes of the size index last prepared (inches).
    static double _thumbInches, _fontInches, _sepInches;

private:
    void DrawHeader(wxDC* dc, int page);

    IndexLayout layout;
    DBRecordList records;
    wxRect area;
    _ImgStruct thumb;
    std::string title;
    std::string sortField;
    bool hasSort = false;
    bool sortReverse = false;
    bool prepared = false;
};

// The questions before an index: "No display records.", the one-thumbnail
// question and the Print Index dialog. True to go on.
bool printIndex();
// File > Print Index...: the questions, then the print dialog over the
// main frame; true when printed (the printer's data kept in gPrintData).
bool printIndexCommand();
// File > Print Index Preview...: the questions, then a preview frame over
// the main frame that lives on by itself; true when it opened.
bool printIndexPreviewCommand();

#endif
