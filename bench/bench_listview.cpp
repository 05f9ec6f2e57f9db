// bench-link: bv_gui_main
// The list view over 10,000 and 100,000 displayed records with the File
// and Origin groups (26 columns): presenting it (columns, header, rows,
// widths) until idle; Select All and Select None over 100,000 rows,
// context and rows as the frame's commands change them, with the list
// shown and hidden; and a shift-click from the first row to the last,
// clicked as a person clicks, until the context holds all 100,000. The
// toolkit needs a display: bench/compare runs it under xvfb-run.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <string>

#include <wx/frame.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>

#include "benchgui.h"
#include "listbrowserwindow.h"
#include "listcolumns.h"
#include "pcontextstate.h"
#include "quorvex.h"
#include "support/guidoubles.h"

namespace {

// Record i; compare_listview.sh makes the same rows for sqlite3.
DBRecord list_photo(int i)
{
    char text[64];
    DBRecord r(&PDBFInfo);
    std::snprintf(text, sizeof text, "img%06d.jpg", i);
    r.SetField(PDBFfile, text);
    std::snprintf(text, sizeof text, "/photos/%03d", i / 1000);
    r.SetField(PDBFlocation, text);
    r.SetField(PDBFnbytes, 100000 + i);
    r.SetField(PDBFformat, "JPEG");
    r.SetField(PDBFquality, 90);
    r.SetField(PDBFxsize, 6000);
    r.SetField(PDBFysize, 4000);
    r.SetField(PDBFmake, "Brevantoria");
    r.SetField(PDBFmodel, "Bench");
    std::snprintf(text, sizeof text, "2020:%02d:%02d 10:00:00", 1 + i % 12, 1 + i % 28);
    r.SetField(PDBFcapdate, text);
    r.SetField(PDBFexptime, 0.008f);
    r.SetField(PDBFaperture, 5.6f);
    r.SetField(PDBFasa, 200);
    return r;
}

struct ListBench {
    bool up = bvbench::startToolkit();
    wxFrame* frame = up ? new wxFrame(nullptr, wxID_ANY, "list", wxDefaultPosition,
                                      wxSize(900, 600))
                        : nullptr;
    ListBrowserWindow* list = up ? new ListBrowserWindow(frame, 11201) : nullptr;
    bvtest::NullBrowser grid;
    PContextState context;

    ListBench()
    {
        if (!up)
            return;
        grid.denom = 0;
        list->SetGrid(&grid);
        list->SetContext(&context);
        frame->Show();
    }
    void Fill(int n)
    {
        context.ClearRecords(&PDBFInfo, false);
        for (int i = 0; i < n; ++i)
            context.Display().NewRecord() = list_photo(i);
        context.SelectNone();
        FieldGroups groups;
        groups.Change(FG_FILE, true);
        groups.Change(FG_ORIGIN, true);
        groups.Apply(&list->columns(), &PDBFInfo, nullptr);
    }
};

ListBench& bench()
{
    static ListBench* b = new ListBench;
    return *b;
}

// The bench's list, or null (the run marked) without a display.
ListBench* Started(benchmark::State& state)
{
    setlocale(LC_ALL, "C.UTF-8");
    ListBench& b = bench();
    if (!b.up) {
        state.SkipWithError("no display: run under xvfb-run -a");
        return nullptr;
    }
    return &b;
}

void BM_ListPresent(benchmark::State& state)
{
    ListBench* started = Started(state);
    if (!started)
        return;
    ListBench& b = *started;
    b.Fill(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        b.list->Present();
        while (wxTheApp->Pending())
            wxTheApp->Dispatch();
        wxTheApp->ProcessIdle();
        benchmark::DoNotOptimize(b.list->GetItemCount());
    }
    state.counters["columns"] = b.list->GetColumnCount();
}
BENCHMARK(BM_ListPresent)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Select All then Select None, as the Edit commands run them.
void BM_ListSelectAllNone(benchmark::State& state)
{
    ListBench* started = Started(state);
    if (!started)
        return;
    ListBench& b = *started;
    b.Fill(100000);
    b.list->Present();
    b.list->Show(state.range(0) != 0);
    for (auto _ : state) {
        b.context.SelectAll();
        b.list->SelectAll();
        b.context.SelectNone();
        b.list->SelectNone();
        while (wxTheApp->Pending())
            wxTheApp->Dispatch();
        wxTheApp->ProcessIdle();
    }
    b.list->Show();
}
BENCHMARK(BM_ListSelectAllNone)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

void RunUntilIdle()
{
    while (wxTheApp->Pending())
        wxTheApp->Dispatch();
    wxTheApp->ProcessIdle();
}

// Runs the toolkit until the context holds selected rows; false after 10 s.
bool WaitForSelected(PContextState& context, int selected)
{
    wxStopWatch clock;
    while (context.TotalSelected() != selected) {
        if (clock.Time() > 10000)
            return false;
        RunUntilIdle();
        wxYield();
        wxMilliSleep(1);
    }
    RunUntilIdle();
    return true;
}

// The middle of row on the screen, scrolled into view.
wxPoint RowPoint(ListBrowserWindow* list, int row)
{
    list->EnsureVisible(row);
    RunUntilIdle();
    wxRect rect;
    list->GetItemRect(row, rect);
    return list->ClientToScreen(wxPoint(rect.x + 20, rect.y + rect.height / 2));
}

void Click(const wxPoint& at, bool shift)
{
    wxUIActionSimulator sim;
    sim.MouseMove(at);
    if (shift)
        sim.KeyDown(WXK_SHIFT);
    sim.MouseClick();
    if (shift)
        sim.KeyUp(WXK_SHIFT);
}

void BM_ListShiftClick(benchmark::State& state)
{
    ListBench* started = Started(state);
    if (!started)
        return;
    ListBench& b = *started;
    const int rows = 100000;
    b.Fill(rows);
    b.list->Present();
    b.list->Show();
    b.frame->Raise();
    // The server maps the frame and places it before any click lands.
    for (int i = 0; i < 20; ++i) {
        RunUntilIdle();
        wxYield();
        wxMilliSleep(10);
    }
    // A plain click on one row, for the display's own round trip.
    long plainMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.context.SelectNone();
        b.list->SelectNone();
        const wxPoint first = RowPoint(b.list, 0);
        wxStopWatch plain;
        Click(first, false);
        const bool anchored = WaitForSelected(b.context, 1);
        plainMs += plain.Time();
        const wxPoint last = RowPoint(b.list, rows - 1);
        state.ResumeTiming();
        Click(last, true);
        if (!anchored || !WaitForSelected(b.context, rows)) {
            state.SkipWithError("the clicks did not reach the context");
            break;
        }
    }
    state.counters["selected"] = b.context.TotalSelected();
    state.counters["plain_click_ms"] =
        benchmark::Counter(static_cast<double>(plainMs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ListShiftClick)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
