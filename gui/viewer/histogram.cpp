/*
 * Computes the histogram of the viewer's current image for one channel and draws it as bars above
 * a grid of statistics. Histogram::UpdateHistogram fetches the counts from the current image ring,
 * turns them into texts, stores counts, range, scale and peak in the frame, and asks for a
 * repaint. HistogramPanel keeps no numbers of its own: its paint handler reads them back through
 * the frame, so they must be in place before the refresh. The free function UpdateHistogram
 * reaches the frame through gHistogram, which the constructors set and the destructor or a forced
 * close clears.
 */
#include "histogram.h"

#include <algorithm>

#include <wx/choice.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "imager.h"
#include "pimagering.h"
#include "toolwindow.h"
#include "windowcreate.h"

Histogram* gHistogram = nullptr;

// Kept untranslated here and translated when the choice is filled. The order must match kChannels,
// as one index serves both.
const char* const kHistogramChannelLabels[HISTOGRAM_CHANNELS] = {"Luminance", "RGB", "Red",
                                                                 "Green", "Blue"};

namespace {

// Indexed by the selection of the channel choice. Reordering it without the labels would compute
// another channel than the one named.
const PHistoChan kChannels[HISTOGRAM_CHANNELS] = {PHClum, PHCall, PHCred, PHCgreen, PHCblue};

wxStaticText* Label(wxWindow* parent, const wxString& text, long style = 0)
{
    return new wxStaticText(parent, wxID_STATIC, text, wxDefaultPosition, wxDefaultSize, style);
}

} // namespace

// ------------------------------------------------------------ the bars

wxIMPLEMENT_DYNAMIC_CLASS(HistogramPanel, wxPanel);

// Bar heights depend on the panel's height, so a resize must repaint everything and not just the
// uncovered part.
HistogramPanel::HistogramPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                               const wxSize& size)
    : wxPanel(parent, id, pos, size, wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE)
{
    // wxAutoBufferedPaintDC requires this style; the paint handler then has to fill the background
    // itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &HistogramPanel::OnPaint, this);
}

void HistogramPanel::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    // The image is found through the frame's parent. Before set_hist_win there is no frame, and
    // nothing is drawn.
    Imager* viewer = hist ? dynamic_cast<Imager*>(hist->GetParent()) : nullptr;
    if (!viewer || !viewer->Ready())
        return;
    const wxSize size = GetClientSize();
    const wxColour bg = GetBackgroundColour().IsOk()
                            ? GetBackgroundColour()
                            : wxSystemSettings::GetColour(wxSYS_COLOUR_3DFACE);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(bg));
    // With a transparent pen the rectangle has no outline; the two extra pixels on each side make
    // sure that the edges are covered.
    dc.DrawRectangle(-2, -2, size.x + 4, size.y + 4);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    const int h = size.y;
    // Bin i is drawn in pixel column i, which is why the panel is made HISTOGRAM_BINS wide. Empty
    // bins draw nothing. Bars start at h - 3, leaving the bottom rows to the ticks.
    for (int i = 0; i < HISTOGRAM_BINS; ++i) {
        const uint64_t c = hist->histo(i);
        if (c)
            dc.DrawLine(i, h - 3, i, HistogramBarTop(c, hist->hpeak(), h));
    }
    // Ticks mark powers of ten: a range of 0.01 to 100 spans four decades, so they lie 256 / 4 =
    // 64 columns apart.
    if (hist->islog())
        for (int x : HistogramTicks(hist->minmax(0), hist->minmax(1)))
            dc.DrawLine(x, h - 1, x, h - 3);
}

// ------------------------------------------------------------ the window

wxIMPLEMENT_DYNAMIC_CLASS(Histogram, wxFrame);

Histogram::Histogram()
{
    Init();
}

Histogram::Histogram(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style)
{
    Init();
    Create(parent, id, title, pos, size, style);
}

// The pointer is cleared only while it still names this window; after a forced close it is already
// null, or may name a newer one.
Histogram::~Histogram()
{
    if (gHistogram == this)
        gHistogram = nullptr;
}

// Registers the window before Create has made any control, so code that goes through gHistogram
// has to check IsShown first, as the free UpdateHistogram does.
void Histogram::Init()
{
    gHistogram = this;
}

bool Histogram::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                       const wxPoint& pos, const wxSize& size, long style)
{
    return CreateThen(wxFrame::Create(parent, id, title, pos, size, style), [this] {
        // Must come first: it sets the sizer and the panel that the next steps use.
        CreateControls();
        GetSizer()->Fit(this);
        GetSizer()->SetSizeHints(this);
        panel->set_hist_win(this);
        SetBackgroundColour(panel->GetBackgroundColour());
        Bind(wxEVT_CLOSE_WINDOW, &Histogram::OnClose, this);
        Bind(wxEVT_CHOICE, &Histogram::OnChannel, this, HID_CHANNEL);
        Bind(wxEVT_ACTIVATE, &Histogram::OnActivate, this);
        // Runs last because it writes to the labels; -1 keeps the default channel.
        UpdateHistogram(-1);
    });
}

void Histogram::CreateControls()
{
    wxBoxSizer* box = new wxBoxSizer(wxVERTICAL);
    SetSizer(box);
    panel = new HistogramPanel(this, HID_PANEL, wxDefaultPosition, wxSize(HISTOGRAM_BINS, 150));
    panel->SetMinClientSize(wxSize(HISTOGRAM_BINS, 150));
    box->Add(panel, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
    box->Add(CreateStats(this), 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    FocusOwnerOnMouse(panel, this);
}

wxWindow* Histogram::CreateStats(wxWindow* parent)
{
    wxPanel* stats = new wxPanel(parent, HID_STATS);
    // Four columns, of which the third holds only spacers and takes all spare width. That pushes
    // the range end, the channel choice and the second statistics to the right edge.
    wxFlexGridSizer* grid = new wxFlexGridSizer(4, 4, 0, 0);
    grid->AddGrowableCol(2);
    stats->SetSizer(grid);
    const int cell = wxALL, right = wxALIGN_RIGHT | wxALL;
    rangeMin = Label(stats, "0");
    rangeMax = Label(stats, "255", wxALIGN_RIGHT);
    grid->Add(rangeMin, 0, cell, 5);
    grid->Add(5, 5, 0, cell, 5);
    grid->Add(5, 5, 0, cell, 5);
    grid->Add(rangeMax, 0, wxEXPAND | cell, 5);
    wxArrayString labels;
    for (const char* l : kHistogramChannelLabels)
        labels.Add(wxGetTranslation(l));
    channel = new wxChoice(stats, HID_CHANNEL, wxDefaultPosition, wxDefaultSize, labels);
    channel->SetSelection(HISTOGRAM_DEFAULT_CHANNEL);
    // Placeholder texts, which stay until a ready image is first computed.
    minText = Label(stats, _("min value"));
    medianText = Label(stats, _("median value"));
    meanText = Label(stats, _("mean value"));
    maxText = Label(stats, _("max value"));
    sdevText = Label(stats, _("s. dev value"));
    grid->Add(Label(stats, _("Min:")), 0, right, 5);
    grid->Add(minText, 0, cell, 5);
    grid->AddSpacer(0);
    grid->Add(channel, 0, cell, 5);
    // Copies the label pointers, so the labels must exist by now.
    const struct {
        const char* name;
        wxStaticText* value;
        const char* name2;
        wxStaticText* value2;
    } kRows[] = {{"Median:", medianText, "Mean:", meanText},
                 {"Max:", maxText, "S. Dev:", sdevText}};
    for (const auto& row : kRows) {
        grid->Add(Label(stats, wxGetTranslation(row.name)), 0, right, 5);
        grid->Add(row.value, 0, cell, 5);
        grid->AddSpacer(0);
        wxBoxSizer* pair = new wxBoxSizer(wxHORIZONTAL);
        wxStaticText* name = Label(stats, wxGetTranslation(row.name2), wxALIGN_RIGHT);
        // At least 40 wide, never narrower than its text.
        name->SetMinSize(wxSize(std::max(40, name->GetBestSize().x), -1));
        pair->Add(name, 0, 0, 0);
        pair->Add(row.value2, 0, wxLEFT, 5);
        grid->Add(pair, 0, cell, 5);
    }
    FocusOwnerOnMouse(stats, this);
    FocusOwnerOnMouse(rangeMax, this);
    return stats;
}

Imager* Histogram::Viewer() const
{
    return dynamic_cast<Imager*>(GetParent());
}

void Histogram::FocusViewer()
{
    FocusToolOwner(this);
}

// Position is a bin boundary: with a linear range of 0 to 255, position 128 gives 255 * 128 / 256
// = 127.5.
double Histogram::hval(int position) const
{
    return HistogramValue(range[0], range[1], logScale, position);
}

bool Histogram::UpdateHistogram(int choice)
{
    Imager* viewer = Viewer();
    PImageRing* ir = viewer ? viewer->GetCurrentIR() : nullptr;
    // Without a ready image the old numbers and bars are left as they are.
    if (!ir || !ir->Ready())
        return false;
    // The cast turns -1 into a huge value, so a single comparison rejects both ends. SetSelection
    // sends no choice event, hence OnChannel does not run again from here.
    if ((unsigned)choice < HISTOGRAM_CHANNELS)
        channel->SetSelection(choice);
    const int entry = Channel();
    // Either outcome below replaces this text.
    meanText->SetLabel(_("Calculating..."));
    double r[2] = {0, 0};
    unsigned long c[HISTOGRAM_BINS] = {};
    if (!ir->GetHistogram(r, c, HISTOGRAM_BINS, kChannels[entry], viewer->HasSelection()))
        return ShowFailure();
    // The counts are widened from unsigned long, which has 32 bits on some platforms, and stay
    // local until the statistics succeed.
    uint64_t next[HISTOGRAM_BINS];
    for (int i = 0; i < HISTOGRAM_BINS; ++i)
        next[i] = c[i];
    // Only the luminance channel of an HDR image gets a logarithmic axis.
    const bool log = kChannels[entry] == PHClum && ir->IsHDR();
    HistogramStats s;
    // No counts at all (an empty selection) has no statistics.
    if (!ComputeHistogramStats(next, r[0], r[1], log, &s))
        return ShowFailure();
    // From here on nothing fails, so counts, range, scale and peak change together and a repaint
    // sees one consistent set.
    std::copy(next, next + HISTOGRAM_BINS, counts);
    range[0] = r[0];
    range[1] = r[1];
    logScale = log;
    peak = s.peak;
    ShowStats(s);
    rangeMax->Refresh();
    Refresh();
    return true;
}

void Histogram::ShowStats(const HistogramStats& s)
{
    meanText->SetLabel(s.mean);
    sdevText->SetLabel(s.sdev);
    medianText->SetLabel(s.median);
    minText->SetLabel(s.min);
    maxText->SetLabel(s.max);
    rangeMin->SetLabel(s.rangeMin);
    rangeMax->SetLabel(s.rangeMax);
    // Measured after the labels are set, since the minimum size follows from the new texts.
    GrowToFit();
    GetSizer()->Layout();
}

// Longer numbers widen the columns: the window grows with them, or the
// channel choice at the right would be cut at its edge.
void Histogram::GrowToFit()
{
    const wxSize need = GetSizer()->GetMinSize();
    const wxSize have = GetClientSize();
    // Grows each direction separately and never shrinks: a need of 300 x 260 in a client area of
    // 280 x 270 gives 300 x 270.
    if (need.x > have.x || need.y > have.y)
        SetClientSize(std::max(need.x, have.x), std::max(need.y, have.y));
    SetMinClientSize(need);
}

// Numbers and bars of the previous picture would read as this one's.
bool Histogram::ShowFailure()
{
    std::fill(counts, counts + HISTOGRAM_BINS, 0);
    // The empty range also suppresses the ticks, as HistogramTicks needs a low end above 0;
    // logScale can therefore keep its value.
    range[0] = range[1] = 0;
    peak = 0;
    HistogramStats none;
    ShowStats(none);
    // Has to follow ShowStats, which has just blanked the mean along with the other texts.
    meanText->SetLabel(_("Error"));
    Refresh();
    return false;
}

wxString Histogram::MeanText() const { return meanText->GetLabel(); }
wxString Histogram::SdevText() const { return sdevText->GetLabel(); }
wxString Histogram::MedianText() const { return medianText->GetLabel(); }
wxString Histogram::MinText() const { return minText->GetLabel(); }
wxString Histogram::MaxText() const { return maxText->GetLabel(); }
wxString Histogram::RangeMinText() const { return rangeMin->GetLabel(); }
wxString Histogram::RangeMaxText() const { return rangeMax->GetLabel(); }

// Always a valid index into kChannels: no selection (-1) falls back to the default entry.
int Histogram::Channel() const
{
    const int i = channel->GetSelection();
    return i >= 0 && i < HISTOGRAM_CHANNELS ? i : HISTOGRAM_DEFAULT_CHANNEL;
}

void Histogram::OnClose(wxCloseEvent& event)
{
    Hide();
    FocusViewer();
    // A close that can be refused keeps the hidden window and its controls for the next showing.
    if (event.CanVeto()) {
        event.Veto();
        return;
    }
    // Nothing may reach the window between now and its deletion.
    gHistogram = nullptr;
    // wxWidgets defers the deletion of a top-level window, so the object outlives this call for a
    // while.
    Destroy();
}

void Histogram::OnChannel(wxCommandEvent& event)
{
    // The choice already holds the new entry, so -1 is enough to compute it.
    UpdateHistogram(-1);
    FocusViewer();
    event.Skip();
}

void Histogram::OnActivate(wxActivateEvent& event)
{
    if (event.GetActive())
        panel->SetFocus();
    event.Skip();
}

// Callers such as the image panel's mouse handlers can call this freely, as a hidden window costs
// no computation.
bool UpdateHistogram(int choice)
{
    if (!gHistogram || !gHistogram->IsShown())
        return true;
    return gHistogram->UpdateHistogram(choice);
}
