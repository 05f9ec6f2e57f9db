// The "Fair", "Good", "Best" row under a quality slider, shared by the
// dialogs that ask for a compression quality.
#ifndef BV_QUALITYMARKS_H
#define BV_QUALITYMARKS_H

class wxSizer;
class wxWindow;

// The three labels spread across the row, each with border pixels around.
wxSizer* qualityMarks(wxWindow* parent, int border);

#endif
