#include "bvprintout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <wx/dc.h>

#include "brevantoria_app.h"
#include "displaybitmap.h"
#include "dmessage.h"
#include "pcommands.h"
#include "pdispimg.h"
#include "pimagecache.h"
#include "pimagering.h"
#include "pmainw.h"
#include "preorient.h"
#include "printfit.h"
#include "printoptions.h"

const char* const kPrintoutTitle = "Brevantoria printout";

PrintOptions& PrintOptionsInForce()
{
    if (gPrintOptions)
        return *gPrintOptions;
    // Made only when the program made none, so no toolkit object is built
    // before the toolkit starts or needlessly outlives it.
    static PrintOptions defaults;
    return defaults;
}

BvPrintout::BvPrintout(ParentWindow from, const wxString& title)
    : wxPrintout(title), from(from), pageImage{0, 0, &ICS_sRGB, 0, nullptr, nullptr}
{
    checkRecords(false, nullptr);
    CopyRecords();
}

BvPrintout::~BvPrintout()
{
    PfreeImage(&pageImage);
}

void BvPrintout::CopyRecords()
{
    const DBRecord* one = nullptr;
    PImageRing* ir = from == PARENT_VIEWER && LiveImager() ? LiveImager()->GetCurrentIR() : nullptr;
    if (from == PARENT_VIEWER) {
        if (!ir)
            return;
        one = &ir->GetRec();
    }
    const PContextState* state = gMain ? gMain->context() : nullptr;
    const DBFieldInfo* shown = one ? one->GetFieldInfo()
                                   : state ? state->Display().GetFieldInfo() : nullptr;
    if (!shown)
        return;
    // Own copies of the table and the values: the display may be cleared
    // or refilled while a preview of these pages stays open.
    table.reset(new DBFieldInfo(*shown));
    auto copy = [this](const DBRecord& r) {
        DBRecord mine(table.get());
        mine.FillFrom(r);
        records.push_back(mine);
    };
    if (one) {
        copy(*one);
        return;
    }
    for (int i = 0; state->NextSelected(&i); ++i)
        copy(state->Display()[i]);
}

bool BvPrintout::OnBeginDocument(int startPage, int endPage)
{
    return wxPrintout::OnBeginDocument(startPage, endPage);
}

void BvPrintout::GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo)
{
    *minPage = *pageFrom = 1;
    *maxPage = *pageTo = PageCount();
}

bool BvPrintout::HasPage(int page)
{
    return page <= PageCount();
}

bool BvPrintout::OnPrintPage(int page)
{
    if (!GetDC())
        return false;
    DrawPage(page);
    return true;
}

wxRect BvPrintout::GetFitRect() const
{
    if (gPageSetupData)
        return PrintFitRect(*this, *gPageSetupData);
    static const wxPageSetupDialogData fallback;
    return PrintFitRect(*this, fallback);
}

namespace {

// The displayed size of the view at 1:1; 0 by 0 when it is not ready.
wxSize ViewSize(PImageRing& view)
{
    if (!view.Ready())
        return wxSize(0, 0);
    view.SetZoomRatio(1, 1);
    POrient o;
    view.GetOrient(&o);
    return wxSize(o.GetWidth(), o.GetHeight());
}

} // namespace

// Plans a page: the caption's room measured in page units, the plan made
// in printer pixels.
PagePlan BvPrintout::PlanFor(PImageRing& view, const DBRecord& rec, wxDC& dc, wxRect* fitPage,
                             double* scale)
{
    PrintOptions& options = PrintOptionsInForce();
    MapScreenSizeToPage();
    *fitPage = GetFitRect();
    const wxSize cap = options.CaptionHeight(rec, dc, *fitPage);
    MapScreenSizeToDevice();
    PageInput in;
    in.fit = GetFitRect();
    in.fracBelow = fitPage->height > 0 ? static_cast<double>(cap.x) / fitPage->height : 0;
    in.fracBeside = fitPage->width > 0 ? static_cast<double>(cap.y) / fitPage->width : 0;
    const wxSize size = ViewSize(view);
    in.imageW = size.x;
    in.imageH = size.y;
    in.bestOrientation = options.bestOrientation();
    in.fitToPage = options.fitToPage();
    in.autoCrop = options.autoCrop();
    const DBField& xd = PDBgetField(rec, PDBFxdensity);
    const DBField& yd = PDBgetField(rec, PDBFydensity);
    in.hasDensity = xd.GetNV() > 0 && yd.GetNV() > 0;
    in.xDensity = xd.GetFloat(0);
    in.yDensity = yd.GetFloat(0);
    int ppiY = 0;
    GetPPIPrinter(&in.ppiX, &ppiY);
    *scale = in.fit.height > 0 ? static_cast<double>(fitPage->height) / in.fit.height : 0;
    return PlanPage(in);
}

void BvPrintout::DrawPage(int page)
{
    wxDC* dc = GetDC();
    if (!dc || page < 1 || page > PageCount())
        return;
    DBRecord rec(records[page - 1]);
    PImageRing view(rec, nullptr);
    view.SetExposureMode(ExposureFromToneWord(PrintOptionsInForce().tmFlags(), PEMDefault));
    wxRect fitPage;
    double scale = 0;
    PagePlan plan = PlanFor(view, rec, *dc, &fitPage, &scale);
    if (plan.turn) {
        // Only this page's copy turns; the catalog record stays as it is.
        DBRecord turned(table.get());
        turned.FillFrom(rec);
        reorientRecord(&turned, PC_ROTATE_LEFT);
        view.UpdateRec(turned);
    }
    if (plan.reduced)
        dmessage(DMCwarning, "Reduced image to fit page", __FILE__, __LINE__);
    if (!plan.place.IsEmpty())
        view.SetZoomRatio(plan.zoomNum, plan.zoomDen);
    DrawOnDC(*dc, plan.place, view);
    lastPlan = plan;
    MapScreenSizeToPage();
    const wxRect capRect = CaptionRect(fitPage, plan.place, scale, plan.captionBelow);
    PrintOptionsInForce().RenderCaption(rec, *dc, capRect, plan.captionBelow);
}

namespace {

// Pixels per inch an enlarged picture is made at, at the least: a photo
// printed larger than its own pixels gains nothing on paper from more
// (they only interpolate between its pixels), while the PostScript printer
// writes six bytes for every one.
const int kEnlargedPPI = 300;

// The size the page's picture is made at: its place as it reaches the
// device. A preview maps printer pixels onto a bitmap of screen size, and
// a picture made at printer resolution there costs many times the memory
// for pixels nobody sees. A picture enlarged by zoom on a printer of ppi
// is made at its own pixels, but not below kEnlargedPPI.
wxSize MadeSize(const wxDC& dc, const wxRect& place, double zoom, int ppi)
{
    const double kx = std::abs(dc.LogicalToDeviceXRel(place.width)) / double(place.width);
    const double ky = std::abs(dc.LogicalToDeviceYRel(place.height)) / double(place.height);
    double k = std::min(1.0, std::min(kx, ky));
    if (zoom > 1 && ppi > kEnlargedPPI)
        k = std::min(k, std::max(1 / zoom, double(kEnlargedPPI) / ppi));
    if (k >= 1)
        return place.GetSize();
    return wxSize(std::max(1, wxRound(place.width * k)), std::max(1, wxRound(place.height * k)));
}

// The view's zoom scaled from place to made: the same picture, fewer
// pixels.
void ZoomToMade(PImageRing& view, const wxSize& made, const wxRect& place)
{
    if (made == place.GetSize())
        return;
    int nd[2] = {1, 1};
    view.GetZoom(nd);
    const double k = static_cast<double>(made.y) / place.height;
    view.SetZoomRatio(std::max(1, static_cast<int>(std::lround(nd[0] * k))), nd[1]);
}

// Draws bitmap over place; one made smaller than place is drawn at the
// scale that makes it fill place, a bitmap pixel a device pixel.
void DrawOver(wxDC& dc, const wxBitmap& bitmap, const wxRect& place)
{
    if (bitmap.GetSize() == place.GetSize()) {
        dc.DrawBitmap(bitmap, place.x, place.y, false);
        return;
    }
    double sx = 1, sy = 1;
    dc.GetUserScale(&sx, &sy);
    const wxPoint origin = dc.GetLogicalOrigin();
    const double kx = static_cast<double>(bitmap.GetWidth()) / place.width;
    const double ky = static_cast<double>(bitmap.GetHeight()) / place.height;
    dc.SetUserScale(sx / kx, sy / ky);
    dc.SetLogicalOrigin(0, 0);
    dc.DrawBitmap(bitmap, wxRound((place.x - origin.x) * kx), wxRound((place.y - origin.y) * ky),
                  false);
    dc.SetLogicalOrigin(origin.x, origin.y);
    dc.SetUserScale(sx, sy);
}

} // namespace

bool BvPrintout::DrawOnDC(wxDC& dc, const wxRect& place, PImageRing& view)
{
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (place.IsEmpty() || !view.Ready())
        return false;
    int nd[2] = {1, 1};
    view.GetZoom(nd);
    int ppiX = 0, ppiY = 0;
    GetPPIPrinter(&ppiX, &ppiY);
    const wxSize made = MadeSize(dc, place, double(nd[0]) / nd[1], std::min(ppiX, ppiY));
    // The page image must fit the memory budget like any other block.
    const unsigned long bytes = 3ul * static_cast<unsigned long>(made.x) * made.y;
    if (!PfitsCacheBudget(bytes)) {
        dmessage(DMCresource,
                 "Not enough memory for the picture of this page: raise Memory Usage in "
                 "Preferences",
                 __FILE__, __LINE__);
        return false;
    }
    ZoomToMade(view, made, place);
    pageImage.xres = made.x;
    pageImage.yres = made.y;
    pageImage.csp = &ICS_sRGB;
    static const unsigned char white[3] = {255, 255, 255};
    bool drawn = false;
    if (view.MapImage(&pageImage, white, nullptr) && pageImage.img) {
        wxBitmap* bitmap = ImageForDisplay(pageImage);
        if (bitmap) {
            DrawOver(dc, *bitmap, place);
            delete bitmap;
            drawn = true;
        }
    }
    PfreeImage(&pageImage);
    return drawn;
}
