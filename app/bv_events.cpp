#include "bv_events.h"

#include "dmessage.h"
#include "guiops.h"

int gConfirmResponse = 1;
int alertLastClass = DMCnclasses;

namespace {

enum { PROGRESS_TEXT_WIDTH = 32 };

// The last progress text shown, carried from one dialog to the next.
wxString& lastProgressText()
{
    static wxString text;
    return text;
}

wxString paddedProgressText(const char* text)
{
    wxString s(text ? text : "Working...", wxConvLibc);
    if (s.length() < PROGRESS_TEXT_WIDTH)
        s.append(PROGRESS_TEXT_WIDTH - s.length(), ' ');
    return s;
}


} // namespace

bool cancelResponse()
{
    return gConfirmResponse == 2 || gConfirmResponse == wxCANCEL ||
           gConfirmResponse == QB_ANSWER_CANCEL;
}

void closeProgress()
{
    asker().CloseProgress();
}

bool postAlert(const char* text)
{
    if (!text || !*text || dmessage_last_class >= alertLastClass)
        return false;
    gConfirmResponse = asker().Alert(wxString(text, wxConvLibc));
    alertLastClass = dmessage_last_class;
    return true;
}

int postAlertCallout(const char* text)
{
    return postAlert(text) ? 1 : 0;
}

namespace {

ProgressSink& progressSink()
{
    static ProgressSink sink;
    return sink;
}

} // namespace

ProgressSink setProgressSink(ProgressSink sink)
{
    ProgressSink previous = std::move(progressSink());
    progressSink() = std::move(sink);
    return previous;
}

bool reportProgress(const char* text, int percent)
{
    wxString shown = paddedProgressText(text);
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (!asker().ProgressShown()) {
        gConfirmResponse = 1;
        lastProgressText() = shown;
    }
    if (percent == 0)
        gConfirmResponse = 1;
    if (text)
        lastProgressText() = shown;
    else
        shown = lastProgressText();
    const bool goOn = progressSink() ? progressSink()(text, percent)
                                     : asker().UpdateProgress(shown, percent);
    if (!goOn) {
        closeProgress();
        gConfirmResponse = 2;
    } else if (percent == 100) {
        closeProgress();
    }
    return !cancelResponse();
}

int positionDialog(int last, int current)
{
    if (last < 1 || !gGuiWindows)
        return -1;
    if (current > last || current < 0)
        current = 0;
    int pos = -1;
    gConfirmResponse = gGuiWindows->AskPosition(last, current, &pos);
    return gConfirmResponse == QB_ANSWER_CANCEL ? -1 : pos;
}
