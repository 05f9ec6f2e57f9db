// A saved result's record (Save As, the HDR and panorama results) reaches
// the catalog file, or the shadow catalog's, once the program has idled:
// the catalog tells the idle sync of it, whichever way it was recorded.
#include <gtest/gtest.h>

#include <string>

#include "savedcatalog.h"
#include "support/idlesyncfixture.h"

namespace {

using SavedIdleSync = bvtest::IdleSyncCatalogFixture<bvtest::CoreControllerTest>;

// Image n written again: a new size, no user fields.
DBRecord Saved(int n)
{
    DBRecord rec(&PDBFInfo);
    const std::string name = "img" + std::to_string(n) + ".jpg";
    rec.SetField(PDBFfile, name.c_str());
    rec.SetField(PDBFlocation, "/photos");
    rec.SetField(PDBFnbytes, 5000 + n);
    rec.SetField(PDBFhashval, 4242);
    rec.SetField(PDBFxsize, 320);
    rec.SetField(PDBFysize, 240);
    return rec;
}

// (The replacement clears the undo history, which syncs by itself.)
TEST_F(SavedIdleSync, ResavedCatalogImagesReachTheFileWhenIdle)
{
    struct Case {
        const char* name;
        int image;
        int shown;  // images shown when it is saved
    } const cases[] = {
        {"shown: its displayed record is changed", 1, bvtest::NRECORDS},
        {"not shown: the catalog record alone", 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show(0, c.shown);
        const std::string size = std::to_string(5000 + c.image);
        RegisterSavedRecord(Saved(c.image));
        host.Advance(1000);
        EXPECT_EQ(main->idleSync()->State(), ISclean);
        EXPECT_EQ(OnDisk(c.image, PDBFnbytes), size);
        EXPECT_EQ(OnDisk(c.image), "beach") << "the user's fields stay";
    }
}

TEST_F(SavedIdleSync, SavedImageOutsideTheCatalogReachesTheShadowFileWhenIdle)
{
    const std::string shadow = dir.File("shadow.qvc");
    ASSERT_TRUE(ctx()->ShadowDB(shadow.c_str()));
    RegisterSavedRecord(Saved(9));
    EXPECT_EQ(bvtest::ReadFile(shadow).find("img9.jpg"), std::string::npos);
    host.Advance(1000);
    EXPECT_EQ(main->idleSync()->State(), ISclean);
    EXPECT_NE(bvtest::ReadFile(shadow).find("img9.jpg"), std::string::npos);
    ctx()->ShadowDB(nullptr);
}

// While a second copy holds the shadow catalog, the record of a picture
// saved outside the catalog would be lost at the exit: it is refused with
// the reason. A catalog picture saved again is no such change.
TEST_F(SavedIdleSync, SavedImageOutsideTheCatalogIsRefusedWhileTheShadowCatalogIsNotOpen)
{
    const std::string shadow = dir.File("shadow.qvc");
    PContext first;  // the copy of the program started first
    ASSERT_TRUE(first.ShadowDB(shadow.c_str()));
    EXPECT_FALSE(main->OpenShadow(shadow.c_str()));
    RegisterSavedRecord(Saved(9));
    ASSERT_EQ(gui->windows.boxes.size(), 1u);
    EXPECT_EQ(gui->windows.boxes[0].title, "Change Not Kept");
    EXPECT_NE(gui->windows.boxes[0].message.find("another copy of Brevantoria has it open"),
              wxString::npos);
    RegisterSavedRecord(Saved(1));
    EXPECT_EQ(gui->windows.boxes.size(), 1u);
    host.Advance(1000);
    EXPECT_EQ(OnDisk(1, PDBFnbytes), "5001");
    main->OpenShadow(nullptr);
}

} // namespace
