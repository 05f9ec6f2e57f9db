// The rows of an image worked on by several cores at once. The call starts
// its helper threads, works on rows itself and joins every helper before it
// returns. Rows are handed out in runs of whole rows, so a routine that
// computes each row from its inputs alone gives the same bytes on any
// number of threads. The routine runs on helper threads: it may touch no
// toolkit object, write nothing another row writes, and report no message
// (return false and let the caller report).
#ifndef BV_PARALLELROWS_H
#define BV_PARALLELROWS_H

#include <functional>

// Rows y0 to y1 - 1; false stops the handing out of further rows.
typedef std::function<bool(int y0, int y1)> RowRun;

// The threads PforRows would use for rows of rowWork units each (about a
// sample's work): 1 for work too small to gain. BV_ROW_THREADS in the
// environment sets the most (1 for one-thread figures); otherwise one a
// core, up to 8.
int ProwThreads(int rows, double rowWork);

// Runs run over rows 0 to rows - 1. True when every call returned true.
// Nested calls, and a call while another is spreading its rows, run on the
// calling thread alone, so that several pictures worked at once do not
// oversubscribe the cores.
bool PforRows(int rows, double rowWork, const RowRun& run);

#endif
