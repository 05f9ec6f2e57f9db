// The end of each session: the quit key, and after the second session
// nothing left behind that says it is temporary or half written.
//
// Needs: the main frame up, no dialog open. Leaves: the program closed by
// its own quit key (the session then takes the toolkit down).
#include <dirent.h>
#include <string>
#include <vector>

#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "brevantoria_frame.h"
#include "gui/day/day.h"
#include "support/tempfile.h"

namespace {

// Ctrl-Q typed into the main frame, as a person ends the day.
void Quit(const std::string& shot)
{
    Brevantoria_Frame* frame = day::MainFrame();
    if (!day::Check(frame != nullptr, "a main frame to quit"))
        return;
    frame->Raise();
    day::ClickOn(frame->messageLabel());
    day::Shot(frame, shot);
    day::PressKey('q', wxMOD_CONTROL);
    day::Check(day::WaitFor([] { return day::MainFrame() == nullptr; }, 1000),
               "the quit key closes the main frame");
}

void QuitFirst(day::Day&)
{
    Quit("before-quit");
}

void QuitSecond(day::Day&)
{
    Quit("before-quit-again");
}

// Runs once the second session's program is down.
void NoTemporaryFile(day::Day& d)
{
    std::vector<std::string> left;
    bvtest::LeftoverFiles(d.home, &left);
    for (const std::string& f : left)
        day::Check(false, "left behind: " + f);
    // The sessions ran with TMPDIR here.
    if (DIR* tmp = opendir((d.home + "/Tmp").c_str())) {
        while (dirent* e = readdir(tmp))
            day::Check(e->d_name[0] == '.' && (e->d_name[1] == '\0' || e->d_name[1] == '.'),
                       std::string("left in the temporary folder: ") + e->d_name);
        closedir(tmp);
    }
}

const day::DayStep quitFirst(1, 90, "quit", QuitFirst);
const day::DayStep quitSecond(2, 180, "quit again", QuitSecond);
const day::DayStep noTemporary(2, 190, "no temporary file", NoTemporaryFile);

} // namespace
