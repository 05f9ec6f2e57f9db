// The questions of adding records as the user meets them: the camera
// media box and the subject entry typed into and ended with Enter.

#include <gtest/gtest.h>

#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include "bv_events.h"
#include "dbhlink.h"
#include "dialogcheck.h"
#include "fieldentry.h"
#include "test_controller_fixture.h"

namespace {

class AddQuestionTest : public bvtest::ControllerTest {
protected:
    // Opens a catalog and shows n folder records from folder, all selected.
    void Shown(const char* folder, int n)
    {
        ASSERT_TRUE(main->OpenCatalog(Catalog("trip").c_str()));
        Show(0, n);
        ctx()->SetSource(folder);
        ctx()->SelectAll();
    }
    std::string Subject(int i) const
    {
        const DBField& s = PDBgetField(main->catalog()->Display()[i], PDBFsubject);
        return s.GetNV() ? s.GetString(0) : "<none>";
    }
};

TEST_F(AddQuestionTest, CameraQuestionAsWritten)
{
    Shown("/media/card", 2);
    ctx()->Display()[1].SetField(PDBFlocation, "/media/card/DCIM/100CANON");
    int n = 0;
    wxTEST_DIALOG(n = main->AddRecords(),
                  wxExpectModal<wxMessageDialog>(wxID_CANCEL).Describe("camera media"));
    EXPECT_EQ(n, -1);
    EXPECT_EQ(gConfirmResponse, wxID_CANCEL);
    EXPECT_EQ(MessageLine(), "Add cancelled");
}

// A person types the subject into the question and presses Enter.
TEST_F(AddQuestionTest, TypedSubjectAndEnter)
{
    Shown("/trips/Rome 2009", 3);
    ctx()->Display()[2].ClearField(PDBFsubject);
    Parent()->Show();
    bvtest::Yield();
    bvtest::WhenShown answer([](wxDialog* d) {
        FieldEntry* entry = dynamic_cast<FieldEntry*>(d);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetId(), ID_FIELDENTRY);
        EXPECT_EQ(entry->GetTitle(), "Subject");
        bvtest::Yield(10);
        bvtest::ShotNotBlank(d, "add_subject_question");
        entry->valueBox()->SetFocus();
        entry->valueBox()->SelectAll();
        bvtest::Yield(3);
        wxUIActionSimulator sim;
        sim.Text("Forum");
        bvtest::Yield(3);
        sim.Char(WXK_RETURN);
        bvtest::Yield(3);
    });
    EXPECT_EQ(main->AddRecords(), 3);
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(Subject(2), "Forum");
    EXPECT_EQ(Subject(0), "beach");
}

} // namespace
