// The controller fixture for tests that show the core's dialogs: wx
// started and the real dialogs installed on hidden frames.
#ifndef BV_TESTS_APP_CONTROLLER_FIXTURE_H
#define BV_TESTS_APP_CONTROLLER_FIXTURE_H

#include "support/controllerfixture.h"
#include "support/dialogdoubles.h"
#include "support/wxtestapp.h"

namespace bvtest {

class ControllerTest : public ControllerFixture<WxTest> {
protected:
    void AddDialogs() override { dialogs = new DialogDoubles(true); }
    void DropDialogs() override
    {
        delete dialogs;
        dialogs = nullptr;
    }
    // The hidden main frame the dialogs open on.
    wxFrame* Parent() const { return dialogs->host.mainFrame; }

    DialogDoubles* dialogs = nullptr;
};

} // namespace bvtest

#endif
