// Pictures that another program renames among themselves under the shown
// main frame (two names swapped, a folder renumbered), and Undo and Redo
// around a picture read anew: every title and keyword stays on its own
// picture, in the folder and in the catalog's views, and the catalog keeps
// one record a picture, also after it is opened again.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/listbox.h>

#include "bv_select.h"
#include "browser_window.h"
#include "pipeline/test_thumb_util.h"
#include "support/filetimes.h"
#include "support/framefixture.h"
#include "support/listpick.h"

namespace {

using bvtest::kMay30;
using bvtest::kOct22;

// Titles the pictures p0.jpg, p1.jpg... are given, in order.
const char* const kTitles[] = {"Wizard", "Inn sign", "Tower"};

class RenamedFiles : public bvtest::FrameFixture {
protected:
    void Choose(int id)
    {
        SendMenu(id);
        bvtest::Yield(3);
    }
    std::string Photo(int k) const { return photos.File("p" + std::to_string(k) + ".jpg"); }
    void Write(int k, int seed, time_t t)
    {
        thumbt::WriteJpeg(Photo(k), 100 + 20 * seed, 68, seed);
        ASSERT_TRUE(bvtest::SetFileTime(Photo(k), t));
    }
    int Field(PDBFieldID id)
    {
        return DBFieldID::XlateID(gMain->catalog()->Display().GetFieldInfo(), &PDBFInfo, id);
    }
    // A catalog of three pictures added through the windows with the
    // subject "Quay", each with its title and the keyword "neon".
    void MakeCatalog(bool unique)
    {
        thumbt::RegisterReaders();
        for (int k = 0; k < 3; k++)
            Write(k, k, kMay30 + k);
        ASSERT_TRUE(gMain->OpenCatalog(File("Trip.qvc").c_str()));
        gMain->catalog()->SetUnique(unique);
        ASSERT_TRUE(frame->ActivateFolder(photos.path()));
        Choose(MID_SELECT_ALL);
        doubles->windows.texts = {"Quay"};
        Choose(ID_ADD_TO_CATALOG);
        ASSERT_EQ(Records(), 3);
        gMain->NewChange("Set");
        for (int i = 0; i < 3; i++) {
            const std::string name = Text(gMain->catalog()->Display()[i], PDBFfile);
            gMain->ChangeRecord(i).SetField(Field(PDBFtitle), kTitles[name[1] - '0']);
            gMain->ChangeRecord(i).SetField(Field(PDBFkeyword), "neon");
        }
        ASSERT_EQ(gMain->CompleteChange(), 3);
        gMain->UpdateSelectors();
    }
    void PickSubject()
    {
        wxListBox* box = static_cast<wxListBox*>(frame->FindWindow(MID_SUBJECT_LIST));
        ASSERT_NE(box, nullptr);
        bvtest::DoubleClickValue(box, "Quay");
        ASSERT_STREQ(gMain->catalog()->GetSource(), "*DB");
    }
    void Rename(int from, int to)
    {
        ASSERT_EQ(std::rename(Photo(from).c_str(), Photo(to).c_str()), 0);
    }
    int Records() { return (int)gMain->catalog()->GetDB()->TotalRecords(); }
    static std::string Text(const DBRecord& r, PDBFieldID id)
    {
        const DBField& f = PDBgetField(r, id);
        std::string all;
        for (int k = 0; k < f.GetNV(); k++)
            all += std::string(k ? "," : "") + f.GetString(k);
        return f.GetNV() > 0 ? all : "<none>";
    }
    // Title and keywords of each shown record of the file, or of each
    // catalog record of it.
    std::vector<std::string> Shown(const std::string& name)
    {
        std::vector<std::string> found;
        DBRecordList& shown = gMain->catalog()->Display();
        for (int i = 0; i < shown.GetSize(); i++)
            if (name == Text(shown[i], PDBFfile))
                found.push_back(Text(shown[i], PDBFtitle) + "/" + Text(shown[i], PDBFkeyword));
        return found;
    }
    std::vector<std::string> Catalogued(const std::string& name)
    {
        std::vector<std::string> found;
        PDBAccess* db = gMain->catalog()->GetDB();
        DBRecord r;
        for (int k = 0; db->GetRecords(&r, 1, k) == 1; k++)
            if (name == Text(r, PDBFfile))
                found.push_back(Text(r, PDBFtitle) + "/" + Text(r, PDBFkeyword));
        return found;
    }
    void ExpectOn(int k, const std::string& fields)
    {
        const std::string name = "p" + std::to_string(k) + ".jpg";
        const std::vector<std::string> one{fields};
        EXPECT_EQ(Shown(name), one) << name << " shown";
        EXPECT_EQ(Catalogued(name), one) << name << " in the catalog";
    }

    bvtest::TempDir photos;
};

struct View {
    const char* what;
    bool unique;
    bool subject; // the catalog's Subject view, else the folder
};
const View kViews[] = {
    {"Single, folder", true, false},
    {"Single, Subject view", true, true},
    {"Multiple, folder", false, false},
    {"Multiple, Subject view", false, true},
};

// mv p0 t; mv p1 p0; mv t p1; F5.
TEST_F(RenamedFiles, TwoPicturesThatSwappedNamesKeepTheirFields)
{
    for (const View& v : kViews) {
        SCOPED_TRACE(v.what);
        MakeCatalog(v.unique);
        if (v.subject)
            PickSubject();
        Rename(0, 9);
        Rename(1, 0);
        Rename(9, 1);
        Choose(MID_REFRESH);
        ExpectOn(0, "Inn sign/neon");
        ExpectOn(1, "Wizard/neon");
        ExpectOn(2, "Tower/neon");
        EXPECT_EQ(Records(), 3);
        gMain->CloseCatalog();
        std::remove(File("Trip.qvc").c_str());
    }
}

// A renumbering tool puts a new picture first: p2 -> p3, p1 -> p2,
// p0 -> p1, a new p0; F5.
TEST_F(RenamedFiles, ARenumberedFolderKeepsEveryTitleOnItsPicture)
{
    for (const View& v : kViews) {
        SCOPED_TRACE(v.what);
        MakeCatalog(v.unique);
        if (v.subject)
            PickSubject();
        Rename(2, 3);
        Rename(1, 2);
        Rename(0, 1);
        Write(0, 7, kOct22);
        Choose(MID_REFRESH);
        ExpectOn(1, "Wizard/neon");
        ExpectOn(2, "Inn sign/neon");
        ExpectOn(3, "Tower/neon");
        EXPECT_EQ(Catalogued("p0.jpg").size(), 0u);
        EXPECT_EQ(Records(), 3);
        gMain->CloseCatalog();
        std::remove(File("Trip.qvc").c_str());
        std::remove(Photo(3).c_str());
    }
}

// A keyword set in the Subject view; the picture edited in place by another
// program and read anew (F5, or Info) before the Undo, or between Undo and
// Redo; Redo gives back the keyword on the one record, which a reopened
// catalog keeps.
TEST_F(RenamedFiles, UndoAndRedoAroundAPictureReadAnewKeepOneRecord)
{
    for (bool editAfterUndo : {false, true}) {
        SCOPED_TRACE(editAfterUndo ? "edited after the Undo" : "edited before the Undo");
        MakeCatalog(true);
        PickSubject();
        DBRecordList& shown = gMain->catalog()->Display();
        int i = 0;
        while (i < shown.GetSize() && Text(shown[i], PDBFfile) != "p2.jpg")
            i++;
        ASSERT_LT(i, shown.GetSize());
        gMain->NewChange("Set");
        const char* both[] = {"flower", "neon"};
        gMain->ChangeRecord(i).SetField(Field(PDBFkeyword), both, 2);
        ASSERT_EQ(gMain->CompleteChange(), 1);

        if (!editAfterUndo) {
            Write(2, 5, kOct22);
            Choose(MID_REFRESH);
        }
        Choose(ID_UNDO);
        EXPECT_EQ(Message(), "Undid Set");
        ExpectOn(2, "Tower/neon");
        Write(2, editAfterUndo ? 6 : 5, kOct22 + 1);
        gMain->catalog()->SelectAll();
        Choose(MID_SHOW_INFO); // the files are read anew
        if (gInfo)
            gInfo->Close();
        bvtest::Yield(3);
        Choose(MID_REFRESH);
        Choose(ID_REDO);
        EXPECT_EQ(Message(), "Redid Set");
        ExpectOn(2, "Tower/flower,neon");
        EXPECT_EQ(Records(), 3);

        gMain->CloseCatalog();
        ASSERT_TRUE(gMain->OpenCatalog(File("Trip.qvc").c_str()));
        EXPECT_EQ(Catalogued("p2.jpg"), std::vector<std::string>{"Tower/flower,neon"});
        EXPECT_EQ(Records(), 3);
        gMain->CloseCatalog();
        std::remove(File("Trip.qvc").c_str());
    }
}

} // namespace
