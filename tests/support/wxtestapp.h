// The wx side of the application's tests: one toolkit start per test
// program (app name "brevantoria", locale C.UTF-8 with "C" numbers, a wx
// assert fails the test), a fixture that restores the message facility and
// the modal-answer state, and screenshots of windows.
//
// The display is opened (with a few retries) before wx starts, because a
// failed GTK start cannot be retried in the same process. Listing the tests
// starts nothing.
#ifndef BV_TESTS_SUPPORT_WXTESTAPP_H
#define BV_TESTS_SUPPORT_WXTESTAPP_H

#include <gtest/gtest.h>

#include <string>

#include <wx/image.h>

#include "dmessage.h"
#include "support/coretest.h"

class wxApp;
class wxWindow;

namespace bvtest {

// Starts wx once per process; false when no display could be opened.
bool StartWx();
// Makes the application object StartWx starts instead of the plain test
// one; set before the first StartWx. Its OnInit runs, it keeps the log
// targets it sets, and its OnExit runs after the last test.
void SetAppMaker(wxApp* (*maker)());
// Makes StartWx start as the program does: the process still in the "C"
// locale and the environment's locale variables as they are (otherwise
// C.UTF-8 is taken first). Set before the first StartWx.
void StartInProgramLocale();
// Lets the event loop run a few rounds (events, idle, pending deletes).
void Yield(int rounds = 5);

// The window's client area as the display shows it, read back.
wxImage ShownPixels(wxWindow* window);
// The window's client area as a PNG in <build>/screenshots/<name>.png; the
// path, or empty when it could not be written.
std::string SaveScreenshot(wxWindow* window, const std::string& name);
// true when every pixel of the PNG has one colour (or it cannot be read).
bool IsBlankImage(const std::string& path);

// Answers every modal dialog shown while it lives with answer, without
// showing it, and counts them: for code that must show none, or exactly
// one whose look does not matter.
class ModalCounter {
public:
    explicit ModalCounter(int answer = 5100);
    ~ModalCounter();
    ModalCounter(const ModalCounter&) = delete;
    ModalCounter& operator=(const ModalCounter&) = delete;
    int Count() const;

private:
    class Hook;
    Hook* hook;
};

// Base of the GUI tests: wx started, and the MessageState put back after
// each test.
class WxTest : public CoreTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace bvtest

#endif
