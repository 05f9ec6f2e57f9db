// How long operations and the library talk to the user: the alert box for
// errors while no log is open, the program's one progress box, the answer
// of the last modal dialog, and the position question. The boxes are
// put through the asking interface of guiops.h.
//
// Everything here runs on the GUI thread.
#ifndef BV_EVENTS_H
#define BV_EVENTS_H

#include <functional>
#include <string>

// The answer of the last modal dialog, message box or progress dialog;
// initially 1. 2 is a cancel by the program.
extern int gConfirmResponse;
// The message class noted when the last alert box was shown; 10: none yet.
extern int alertLastClass;

// true when gConfirmResponse is 2, the message-box Cancel (16) or the
// dialog Cancel id (5101).
bool cancelResponse();

// Shows the alert box when the most severe class reported so far is more
// severe than at the previous box; true when a box was shown.
bool postAlert(const char* text);
// postAlert in the shape of the message facility's alert call-out.
int postAlertCallout(const char* text);

// Opens, advances or closes the progress dialog; text may be null (the
// last text stays). false when the operation is to stop.
bool reportProgress(const char* text, int percent);

// Where reportProgress reports while set, instead of the progress box:
// the text given (null keeps the last) and the percentage; false stops the
// operation as the box's Cancel does. Tests stop a build at its k-th
// report with it. Returns the sink it replaces.
typedef std::function<bool(const char* text, int percent)> ProgressSink;
ProgressSink setProgressSink(ProgressSink sink);

// Destroys the open progress dialog, if any.
void closeProgress();

// One command's use of the progress box, made on the GUI thread before the
// command's first report. The box its reports open is closed when the run
// ends, whatever path the command leaves by, so no failure leaves an
// application-modal box behind. While it lives it notes the errors this
// thread reports (the message facility's classes up to DMCinput), so that
// a failure can say why where the user is looking, also while the log
// takes every message. Runs nest.
class ProgressRun {
public:
    // title: the command's name, the title of its failure box.
    explicit ProgressRun(const char* title);
    ~ProgressRun();
    ProgressRun(const ProgressRun&) = delete;
    ProgressRun& operator=(const ProgressRun&) = delete;

    // Ends the run as failed: closes the box and, unless the user stopped
    // the command or an alert box already said what went wrong, shows an
    // error box saying what failed and, on the next line, the most severe
    // error reported during the run, or without one the last warning (what
    // the status line shows). Always false.
    bool Fail(const std::string& what);
    // The most severe error reported so far (the first of its class); ""
    // when none.
    const std::string& Reason() const { return reason; }

private:
    // The message facility's call-out while runs live: notes errors said
    // on the runs' thread in every live run, then passes the message on.
    static int NoteHook(int cls, const char* text, const char* file, int line);
    void Note(int cls, const char* text);

    std::string title;
    std::string reason;
    std::string warning; // the last warning of the run
    int reasonClass;
    int alertsBefore;
    ProgressRun* outer;
};

// Asks for a position from 0 to last; the chosen position, or -1 when
// there are fewer than two positions, no dialog can be made, or Cancel.
int positionDialog(int last, int current);

#endif
