// The base of the tests of the application core that need no display:
// the message facility's state and the last modal answer are put back
// after each test, a wx assert fails the test, and the toolkit's base
// library is started once, as a console program, with the locale the GUI
// tests take (C.UTF-8, "C" numbers).
#ifndef BV_TESTS_SUPPORT_CORETEST_H
#define BV_TESTS_SUPPORT_CORETEST_H

#include <gtest/gtest.h>

#include <wx/string.h>

#include "dmessage.h"

namespace bvtest {

// The message facility's hooks and flags, the most severe class so far,
// the alert state and the last modal answer.
struct MessageState {
    DMessageCallHook call = nullptr;
    DMessageAlertHook alert = nullptr;
    DMessageAbortFunc abortFunc = nullptr;
    DMessageExitFunc exitFunc = nullptr;
    int flags[DMCnclasses] = {};
    int lastClass = DMCnclasses;
    int alertClass = DMCnclasses;
    int response = 1;
    void Save();
    void Restore() const;
};

// Fails the running test on a wx assert (for wxSetAssertHandler).
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg);

class CoreTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    MessageState saved;
};

} // namespace bvtest

#endif
