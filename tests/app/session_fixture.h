// What a test of a whole start-up needs: start-up runs once per process,
// so each session is a child process that reports failed checks on
// standard error and through its exit code; and the program's windows and
// controller, as the application object makes them before start-up.
#ifndef BV_TESTS_APP_SESSION_FIXTURE_H
#define BV_TESTS_APP_SESSION_FIXTURE_H

#include <cstdio>
#include <string>

#include "guiids.h"
#include "pmainw.h"
#include "support/dialogdoubles.h"
#include "support/guidoubles.h"

namespace bvtest {

struct Checks {
    int failed = 0;
    // Whether ok; a failure is said with what.
    bool Expect(bool ok, const std::string& what)
    {
        if (!ok) {
            std::fprintf(stderr, "FAILED: %s\n", what.c_str());
            failed++;
        }
        return ok;
    }
};

struct Program {
    explicit Program(bool withImager = false) : gui(withImager), dialogs(withImager)
    {
        browser = new RecordingBrowser;
        list = new RecordingListBrowser;
        gMain = new PMainWindow;
        gMain->SetWindows(gui.frame, browser, list);
    }
    ~Program()
    {
        delete list;
        delete browser;
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    std::string Message() const { return std::string(gui.frame->MessageLine().utf8_str()); }
    // The label of the frame's menu item id; "?" when there is none.
    std::string Label(int id) const
    {
        return gui.frame->items.count(id) ? gui.frame->Label(id) : "?";
    }
    GuiDoubles gui;
    // The real dialogs on hidden frames, as the program shows them.
    DialogDoubles dialogs;
    RecordingBrowser* browser;
    RecordingListBrowser* list;
};

} // namespace bvtest

#endif
