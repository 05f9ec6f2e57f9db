/*
 * Brings up the wx base library for the first test that needs it and brackets each test with a
 * copy of the message globals. SetUp starts the library before it saves, so TearDown puts back the
 * state as it was after the start. Save and Restore must cover the same globals, or a change made
 * by one test would leak into the next.
 */
#include "support/coretest.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include "bv_events.h"
#include "system.h"

namespace bvtest {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg)
{
    // Non-fatal and reported at the asserting source line; the test itself runs on.
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assert in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
        << msg.utf8_str().data();
}

namespace {

// The GUI tests start the toolkit themselves; a console start here would
// keep them from it.
void StartBase()
{
    static bool started = false;
    if (started || wxTheApp)
        return;
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    // Static, so the library stays up until the process exits instead of closing on return.
    static wxInitializer initializer;
    if (wxTheApp)
        wxTheApp->SetAppName("brevantoria");
    wxSetAssertHandler(FailOnAssert);
    // SetActiveTarget hands back the previous target, which the caller must delete.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    PtakeUserLocale();
    started = true;
}

} // namespace

void MessageState::Save()
{
    call = dmessage_call;
    alert = dmessage_alert;
    abortFunc = dmessage_abort;
    exitFunc = dmessage_exit;
    std::memcpy(flags, dmessage_class_flags, sizeof flags);
    lastClass = dmessage_last_class;
    alertClass = alertLastClass;
    response = gConfirmResponse;
}

void MessageState::Restore() const
{
    dmessage_call = call;
    dmessage_alert = alert;
    dmessage_abort = abortFunc;
    dmessage_exit = exitFunc;
    std::memcpy(dmessage_class_flags, flags, sizeof flags);
    dmessage_last_class = lastClass;
    alertLastClass = alertClass;
    gConfirmResponse = response;
}

void CoreTest::SetUp()
{
    StartBase();
    saved.Save();
}

void CoreTest::TearDown()
{
    saved.Restore();
}

} // namespace bvtest
