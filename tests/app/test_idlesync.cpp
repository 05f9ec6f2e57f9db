// The idle sync with the toolkit: the catalog synced before a dialog with
// file choosers shows, and the toolkit's timer, as a second reader of the
// file sees them.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <wx/testing.h>

#include "dbhlink.h"
#include "dbjournal.h"
#include "prefdialog.h"
#include "support/idlehost.h"
#include "support/idlesyncfixture.h"
#include "support/msgcapture.h"
#include "test_controller_fixture.h"

namespace {

// ---- the controller on a catalog file, with the toolkit ----------------

using bvtest::NRECORDS;
using IdleSyncCatalog = bvtest::IdleSyncCatalogFixture<bvtest::ControllerTest>;

// Cancels the preferences, noting what the file held when they showed.
class SeeFileWhenShown : public wxExpectModalBase<PreferencesDialog, SeeFileWhenShown> {
public:
    explicit SeeFileWhenShown(std::function<std::string()> look, std::string* seen)
        : look(std::move(look)), seen(seen)
    {
    }

protected:
    int OnInvoked(PreferencesDialog*) const override
    {
        *seen = look();
        return wxID_CANCEL;
    }

private:
    std::function<std::string()> look;
    std::string* seen;
};

TEST_F(IdleSyncCatalog, SyncsBeforeADialogWithFileChoosers)
{
    SetSubject(0, "meadow");
    std::string seen;
    wxTEST_DIALOG(preferencesCommand(Parent()),
                  SeeFileWhenShown([this] { return OnDisk(0); }, &seen));
    EXPECT_EQ(seen, "meadow");
    EXPECT_EQ(main->idleSync()->State(), ISclean);
}

// ---- the toolkit's timer --------------------------------------------------

TEST_F(IdleSyncCatalog, ToolkitTimerSyncsWhenTheLoopIdles)
{
    main->idleSync()->SetHost(nullptr);
    main->idleSync()->SetDelay(20);
    SetSubject(1, "cliffs");
    for (int round = 0; round < 500 && main->idleSync()->State() != ISclean; round++)
        bvtest::Yield(1);
    EXPECT_EQ(main->idleSync()->State(), ISclean);
    EXPECT_EQ(OnDisk(1), "cliffs");
}

TEST_F(IdleSyncCatalog, ToolkitTimerDiesWithTheController)
{
    main->idleSync()->SetHost(nullptr);
    main->idleSync()->SetDelay(20);
    SetSubject(1, "cliffs");
    delete main;
    main = nullptr;
    gMain = nullptr;
    bvtest::Yield(10);  // a timer left behind would call into freed memory
    EXPECT_EQ(OnDisk(1), "cliffs");
}

} // namespace
