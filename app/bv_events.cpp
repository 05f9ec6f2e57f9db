#include "bv_events.h"

#include <atomic>
#include <string>
#include <thread>

#include "dmessage.h"
#include "guiops.h"

int gConfirmResponse = 1;
int alertLastClass = DMCnclasses;

namespace {

enum { PROGRESS_TEXT_WIDTH = 32 };

// Alert boxes shown in the run of the program.
int alertsShown = 0;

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

// Bytes the C library's locale cannot read (a damaged file's, quoted in
// a message) would leave the box empty: they show as '?'.
wxString alertText(const char* text)
{
    const wxString shown(text, wxConvLibc);
    if (!shown.empty())
        return shown;
    std::string plain(text);
    for (char& c : plain)
        if ((unsigned char)c >= 0x80 || ((unsigned char)c < 0x20 && c != '\n' && c != '\t'))
            c = '?';
    return wxString::FromAscii(plain.c_str());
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
    gConfirmResponse = asker().Alert(alertText(text));
    alertLastClass = dmessage_last_class;
    alertsShown++;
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

namespace {

// The innermost live run; used only on the thread that made the runs.
ProgressRun* innerRun = nullptr;
// That thread while a run lives: other threads' messages are not a run's.
std::atomic<std::thread::id> runThread{std::thread::id()};
// The call-out the outermost run found; kept after it ends for a message
// still passing through on another thread.
std::atomic<DMessageCallHook> passOn{nullptr};

} // namespace

ProgressRun::ProgressRun(const char* title)
    : title(title ? title : ""), reasonClass(DMCnclasses), alertsBefore(alertsShown),
      outer(innerRun)
{
    if (!outer) {
        passOn.store(dmessage_call);
        runThread.store(std::this_thread::get_id());
        dmessage_call = NoteHook;
    }
    innerRun = this;
}

ProgressRun::~ProgressRun()
{
    closeProgress();
    innerRun = outer;
    if (!outer) {
        dmessage_call = passOn.load();
        runThread.store(std::thread::id());
    }
}

int ProgressRun::NoteHook(int cls, const char* text, const char* file, int line)
{
    if (runThread.load() == std::this_thread::get_id())
        for (ProgressRun* run = innerRun; run; run = run->outer)
            run->Note(cls, text);
    const DMessageCallHook next = passOn.load();
    return next ? next(cls, text, file, line) : 0;
}

void ProgressRun::Note(int cls, const char* text)
{
    if (cls == DMCwarning && text && *text)
        warning = text;
    if (cls > DMCinput || cls >= reasonClass || !text || !*text)
        return;
    reason = text;
    reasonClass = cls;
}

bool ProgressRun::Fail(const std::string& what)
{
    closeProgress();
    if (cancelResponse() || alertsShown != alertsBefore)
        return false;
    MessageQuestion box;
    box.title = wxString(title.c_str(), wxConvLibc);
    const std::string& why = reason.empty() ? warning : reason;
    box.message = wxString((why.empty() ? what : what + "\n" + why).c_str(), wxConvLibc);
    box.icon = BOX_ERROR;
    box.buttons = QB_OK;
    gConfirmResponse = asker().AskMessage(box);
    return false;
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
