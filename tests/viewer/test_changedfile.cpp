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

class ChangedFile : public ViewerTest {};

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

} // namespace
