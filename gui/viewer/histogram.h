// The histogram window: a floating tool frame of the viewer showing the
// 256-bin histogram of the current image (or its selection) for one
// channel, with the range ends and five statistics (histogramstats.h).
//
// Invariants:
// 1. There is at most one; gHistogram points to it from construction to
//    destruction. Closing it only hides it, unless the close cannot be
//    refused.
// 2. It computes only when asked, and a hidden window is never asked
//    through UpdateHistogram: showing it again must be followed by one.
// 3. A failed computation empties the bars and every field but the mean,
//    which reads "Error".
#ifndef BV_HISTOGRAM_H
#define BV_HISTOGRAM_H

#include <cstdint>

#include <wx/frame.h>
#include <wx/panel.h>

#include "histogramstats.h"

class Histogram;
class Imager;
class wxChoice;
class wxStaticText;

enum HistogramId {
    HID_FRAME = 14000,
    HID_PANEL = 14072,
    HID_STATS = 14073,
    HID_CHANNEL = 14083
};

// The channel entries, by index, and the histogram channel of each.
enum { HISTOGRAM_CHANNELS = 5, HISTOGRAM_DEFAULT_CHANNEL = 1 };
extern const char* const kHistogramChannelLabels[HISTOGRAM_CHANNELS];

// The bars, one column per bin.
class HistogramPanel : public wxPanel {
    wxDECLARE_DYNAMIC_CLASS(HistogramPanel);

public:
    HistogramPanel() = default;
    HistogramPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
    void set_hist_win(Histogram* h) { hist = h; }
    Histogram* histogram() const { return hist; }

private:
    void OnPaint(wxPaintEvent& event);
    Histogram* hist = nullptr;
};

class Histogram : public wxFrame {
    wxDECLARE_DYNAMIC_CLASS(Histogram);

public:
    Histogram();
    Histogram(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
              const wxSize& size, long style);
    ~Histogram() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                const wxSize& size, long style);

    // choice 0..4 first selects that channel; anything else keeps it.
    // False without a ready current image, or when it gives no histogram.
    bool UpdateHistogram(int choice);
    double hval(int position) const;
    bool islog() const { return logScale; }
    uint64_t histo(int i) const { return counts[i]; }
    uint64_t operator()(int i) const { return counts[i]; }
    double minmax(int i) const { return range[i ? 1 : 0]; }
    uint64_t hpeak() const { return peak; }
    static bool ShowToolTips() { return true; }

    // The texts shown, for tests and the bars.
    wxString MeanText() const;
    wxString SdevText() const;
    wxString MedianText() const;
    wxString MinText() const;
    wxString MaxText() const;
    wxString RangeMinText() const;
    wxString RangeMaxText() const;
    int Channel() const;

private:
    void Init();
    void CreateControls();
    wxWindow* CreateStats(wxWindow* parent);
    Imager* Viewer() const;
    void FocusViewer();
    void ShowStats(const HistogramStats& s);
    bool ShowFailure();
    void GrowToFit();
    void OnClose(wxCloseEvent& event);
    void OnChannel(wxCommandEvent& event);
    void OnActivate(wxActivateEvent& event);

    HistogramPanel* panel = nullptr;
    wxStaticText* rangeMin = nullptr;
    wxStaticText* rangeMax = nullptr;
    wxStaticText* minText = nullptr;
    wxStaticText* medianText = nullptr;
    wxStaticText* meanText = nullptr;
    wxStaticText* maxText = nullptr;
    wxStaticText* sdevText = nullptr;
    wxChoice* channel = nullptr;
    bool logScale = false;
    uint64_t counts[HISTOGRAM_BINS] = {};
    double range[2] = {0, 0};
    uint64_t peak = 0;
};

// The one histogram window; null while none exists.
extern Histogram* gHistogram;

// Recomputes the shown window; true, doing nothing, when it is hidden or
// absent.
bool UpdateHistogram(int choice);

#endif
