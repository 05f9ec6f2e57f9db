// The viewer opened on a record whose file was replaced since the record
// was read: the date line and the record's facts are the new picture's,
// never the old one's.
#include "viewer_fixture.h"

#include "pipeline/test_thumb_util.h"
#include "support/filetimes.h"

using namespace bvtest;

namespace {

void SetTime(const std::string& path, time_t t)
{
    ASSERT_TRUE(SetFileTime(path, t)) << path;
}

std::string DateLine(const DBRecord& r)
{
    char buf[64] = "";
    return PDBformatDate(buf, sizeof buf, PDBgetField(r, PDBFcapdate)) ? buf : "";
}

class ChangedFile : public ViewerTest {
protected:
    void Step(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        viewer()->ProcessWindowEvent(event);
        Paint();
    }
};

TEST_F(ChangedFile, AReplacedPictureOpensUnderItsOwnDate)
{
    const std::string path = dir.File("street.jpg");
    thumbt::WriteJpeg(path, 100, 68, 1);
    SetTime(path, kMay30);
    Show({path});
    const std::string oldDate = DateLine(Shown(0));
    ASSERT_FALSE(oldDate.empty());

    thumbt::WriteJpeg(path, 640, 480, 9);  // another camera's picture
    SetTime(path, kOct22);
    const DBRecord fresh = dispt::RecordOf(path);
    ASSERT_NE(DateLine(fresh), oldDate);

    ASSERT_TRUE(port.AddImage(Shown(0)));
    Paint();
    EXPECT_EQ(Status(), DateLine(fresh));
    PImageRing* shown = viewer()->GetCurrentIR();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(PDBgetField(shown->GetRec(), PDBFxsize).GetInt(0), 640);
    EXPECT_EQ(PDBgetField(shown->GetRec(), PDBFnbytes).GetInt(0),
              PDBgetField(fresh, PDBFnbytes).GetInt(0));
}

// The viewer already open on the picture when another program replaces
// its file: shown again, it gives the new picture's date and size.
TEST_F(ChangedFile, AReplacedPictureShownAgainGivesItsOwnDate)
{
    const std::string path = dir.File("street.jpg"), tower = dir.File("tower.jpg");
    thumbt::WriteJpeg(path, 100, 68, 1);
    SetTime(path, kMay30);
    thumbt::WriteJpeg(tower, 100, 68, 2);
    Show({path, tower});
    ctx()->Select(0, true);
    ctx()->Select(1, true);
    port.OpenImager(0);
    Yield();
    Paint();
    ASSERT_EQ(Status(), DateLine(Shown(0)));

    Step(VID_NEXT_IMAGE);
    thumbt::WriteJpeg(path, 640, 480, 9);
    SetTime(path, kOct22);
    const DBRecord fresh = dispt::RecordOf(path);
    ASSERT_NE(DateLine(fresh), DateLine(Shown(0)));
    Step(VID_PREVIOUS_IMAGE);
    EXPECT_EQ(Status(), DateLine(fresh));
    PImageRing* shown = viewer()->GetCurrentIR();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(PDBgetField(shown->GetRec(), PDBFxsize).GetInt(0), 640);
    EXPECT_EQ(shown->GetOWidth(), 640);
}

} // namespace
