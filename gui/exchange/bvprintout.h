// The printout of images, one record a page with its caption: the
// browser's selected records in display order, or the viewer's current
// record. The records are copied when the printout is made, so a preview
// left open never reads a display, selection or viewer changed since.
#ifndef BV_BVPRINTOUT_H
#define BV_BVPRINTOUT_H

#include <memory>
#include <vector>

#include <wx/print.h>

#include "dbase.h"
#include "guiops.h"
#include "pageplan.h"
#include "pimage.h"

class PImageRing;
class PrintOptions;

extern const char* const kPrintoutTitle;

class BvPrintout : public wxPrintout {
public:
    // Runs the file check on the selection first (as every print does),
    // then copies what it prints.
    explicit BvPrintout(ParentWindow from = PARENT_MAIN_FRAME,
                        const wxString& title = kPrintoutTitle);
    ~BvPrintout() override;

    bool OnBeginDocument(int startPage, int endPage) override;
    bool HasPage(int page) override;
    bool OnPrintPage(int page) override;
    void GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) override;

    // The page-margins rectangle of the page setup in the current mapping,
    // the printable page taking over where it is smaller.
    wxRect GetFitRect() const;
    void DrawPage(int page);
    // Clears the page white and draws the view into place; false when
    // nothing could be rendered.
    bool DrawOnDC(wxDC& dc, const wxRect& place, PImageRing& view);

    int PageCount() const { return static_cast<int>(records.size()); }
    // The plan of the last page drawn.
    const PagePlan& LastPlan() const { return lastPlan; }

private:
    void CopyRecords();
    PagePlan PlanFor(PImageRing& view, const DBRecord& rec, wxDC& dc, wxRect* fitPage,
                     double* scale);

    ParentWindow from;
    std::unique_ptr<DBFieldInfo> table;
    std::vector<DBRecord> records;
    _ImgStruct pageImage;
    PagePlan lastPlan;
};

// The print options in force: gPrintOptions, or the defaults when the
// program made none.
PrintOptions& PrintOptionsInForce();

#endif
