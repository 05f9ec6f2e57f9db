// A shown file at a catalog record's place (same folder, same name) whose
// contents another program changed is that record: reconciling links it
// with the record's own fields and the file's facts, and Add replaces the
// record instead of making a second one.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

#include "lumicorder.h"
#include "support/msgcapture.h"

namespace {

class PlaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = std::string(BV_BINARY_DIR) + "/test_place_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        catalog = base + ".qvc";
        Remove();
    }
    void TearDown() override
    {
        ctx.reset();
        Remove();
    }
    void Remove()
    {
        std::remove(catalog.c_str());
        std::remove((base + ".lock").c_str());
    }
    // The file as the folder view reads it: file and image facts only.
    static DBRecord Read(const char* folder, const char* name, int nbytes, int hash, int width,
                         const char* date)
    {
        DBRecord r(&PDBFInfo);
        r.SetField(PDBFfile, name);
        r.SetField(PDBFlocation, folder);
        r.SetField(PDBFnbytes, nbytes);
        r.SetField(PDBFhashval, hash);
        r.SetField(PDBFmodtime, 1200000000 + hash);
        r.SetField(PDBFxsize, width);
        r.SetField(PDBFysize, 480);
        r.SetField(PDBFcapdate, date);
        r.SetField(PDBFmake, "OldCam");
        return r;
    }
    // Shows the folder's files and reconciles them.
    int Show(const char* folder, std::initializer_list<DBRecord> files)
    {
        ctx->Clear(nullptr);
        ctx->SetSource(folder);
        for (const DBRecord& f : files)
            ctx->Display().NewRecord() = f;
        return ctx->Reconcile();
    }
    // Adds the shown records with a subject, a title, a keyword and an
    // album of their own.
    int AddOwned()
    {
        DBRecordList& shown = ctx->Display();
        for (int i = 0; i < shown.GetSize(); i++) {
            shown[i].SetField(PDBFsubject, "Quay");
            shown[i].SetField(PDBFtitle, "Boats at dusk");
            shown[i].SetField(PDBFkeyword, "harbour");
            shown[i].SetField(PDBFalbum, "Best");
        }
        ctx->SelectNone();
        return ctx->AddRecords();
    }
    // The catalog's records of the file name.
    int RecordsOf(const char* name)
    {
        ctx->GetDB()->Checkpoint(nullptr, nullptr);
        int n = 0;
        DBRecord r;
        for (int k = 0; ctx->GetDB()->GetRecords(&r, 1, k) == 1; k++)
            n += std::string(PDBgetField(r, PDBFfile).GetString(0)) == name;
        return n;
    }
    static std::string Text(const DBRecord& r, PDBFieldID id)
    {
        const DBField& f = PDBgetField(r, id);
        return f.GetNV() > 0 ? f.GetString(0) : "<none>";
    }

    std::string base, catalog;
    std::unique_ptr<PContext> ctx{new PContext};
    bvtest::MessageCapture msgs;
};

// Single and multiple-record catalogs alike: the edited file is linked,
// keeps the record's own fields, shows its own facts, and Add leaves one
// record holding the new facts.
TEST_F(PlaceTest, AnEditedFileAtItsPlaceIsTheSameRecord)
{
    for (bool unique : {true, false}) {
        SCOPED_TRACE(unique ? "single" : "multiple");
        ctx.reset();
        Remove();
        ctx.reset(new PContext);
        ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
        ctx->SetUnique(unique);
        Show("/trip", {Read("/trip", "a.jpg", 5059, 11, 100, "2008:05:30 15:56:01"),
                       Read("/trip", "b.jpg", 4000, 12, 100, "2008:05:30 16:00:00")});
        ASSERT_EQ(AddOwned(), 2);

        DBRecord edited = Read("/trip", "a.jpg", 4819, 21, 100, "2008:05:30 15:56:01");
        edited.ClearField(PDBFmake); // the editor dropped the camera
        EXPECT_EQ(Show("/trip", {edited, Read("/trip", "b.jpg", 4000, 12, 100,
                                              "2008:05:30 16:00:00")}),
                  2);
        EXPECT_EQ(ctx->TotalCommon(), 2);
        const int i = Text(ctx->Display()[0], PDBFfile) == "a.jpg" ? 0 : 1;
        const DBRecord& a = ctx->Display()[i];
        ASSERT_NE(ctx->GetDBOrig(i), nullptr);
        EXPECT_EQ(PDBgetField(a, PDBFnbytes).GetInt(0), 4819);
        EXPECT_EQ(PDBgetField(a, PDBFhashval).GetInt(0), 21);
        EXPECT_EQ(Text(a, PDBFmake), "<none>");
        EXPECT_EQ(Text(a, PDBFsubject), "Quay");
        EXPECT_EQ(Text(a, PDBFtitle), "Boats at dusk");
        EXPECT_EQ(Text(a, PDBFkeyword), "harbour");
        EXPECT_EQ(Text(a, PDBFalbum), "Best");

        ctx->SelectAll();
        EXPECT_EQ(ctx->AddRecords(), 1); // a.jpg's new facts; b.jpg's record is equal
        EXPECT_EQ(ctx->GetDB()->TotalRecords(), 2);
        EXPECT_EQ(RecordsOf("a.jpg"), 1);
        EXPECT_EQ(PDBgetField(*ctx->GetDBOrig(i), PDBFnbytes).GetInt(0), 4819);
        EXPECT_EQ(Show("/trip", {edited}), 1);
        ctx->SelectAll();
        EXPECT_EQ(ctx->AddRecords(), 0);
        EXPECT_EQ(RecordsOf("a.jpg"), 1);
    }
    for (const auto& m : msgs.All())
        EXPECT_NE(m.cls, DMCassert) << m.text;
}

// A replaced picture: its own date, size and position come from the file;
// the record's pixel regions do not fit another size and stay behind, the
// person's position stays when the file has none.
TEST_F(PlaceTest, WhatTheFileSaysComesFromTheFile)
{
    ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
    DBRecord first = Read("/trip", "a.jpg", 7958, 11, 100, "2008:05:30 15:56:01");
    first.SetField(PDBFlatitude, 48.5f);
    const int crop[4] = {10, 10, 60, 40};
    first.SetField(PDBFcrop, crop, 4);
    Show("/trip", {first});
    ASSERT_EQ(AddOwned(), 1);

    struct Case {
        const char* what;
        int width;
        float latitude; // 0: none in the file
        bool cropKept;
        float latitudeShown; // the position follows the file
    } cases[] = {
        {"another size, no position", 640, 0, false, 0},
        {"same size, its own position", 100, 12.25f, true, 12.25f},
    };
    int hash = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DBRecord replaced = Read("/trip", "a.jpg", 150301, ++hash, c.width, "2008:10:22 09:12:00");
        replaced.SetField(PDBFmake, "NewCam");
        if (c.latitude != 0)
            replaced.SetField(PDBFlatitude, c.latitude);
        ASSERT_EQ(Show("/trip", {replaced}), 1);
        const DBRecord& a = ctx->Display()[0];
        EXPECT_EQ(Text(a, PDBFcapdate), "2008:10:22 09:12:00");
        EXPECT_EQ(Text(a, PDBFmake), "NewCam");
        EXPECT_EQ(PDBgetField(a, PDBFxsize).GetInt(0), c.width);
        EXPECT_FLOAT_EQ(PDBgetField(a, PDBFlatitude).GetFloat(0), c.latitudeShown);
        EXPECT_EQ(PDBgetField(a, PDBFcrop).GetNV() > 0, c.cropKept);
        EXPECT_EQ(Text(a, PDBFsubject), "Quay");
        EXPECT_EQ(Text(a, PDBFlocation), "/trip");
    }
}

// What is not the same file stays apart: the same name in another folder,
// and, in a catalog of several records per file, the unchanged file
// shown with other own fields.
TEST_F(PlaceTest, OnlyTheSamePlaceWithOtherContents)
{
    ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
    ctx->SetUnique(false);
    Show("/trip", {Read("/trip", "a.jpg", 5059, 11, 100, "2008:05:30 15:56:01")});
    ASSERT_EQ(AddOwned(), 1);

    EXPECT_EQ(Show("/other", {Read("/other", "a.jpg", 4819, 21, 100, "2009:01:01 00:00:00")}), 0);
    EXPECT_EQ(Text(ctx->Display()[0], PDBFsubject), "<none>");

    DBRecord same = Read("/trip", "a.jpg", 5059, 11, 100, "2008:05:30 15:56:01");
    same.SetField(PDBFsubject, "Market");
    EXPECT_EQ(Show("/trip", {same}), 0);
    EXPECT_EQ(Text(ctx->Display()[0], PDBFsubject), "Market");
    ctx->SelectAll();
    EXPECT_EQ(ctx->AddRecords(), 1);
    EXPECT_EQ(RecordsOf("a.jpg"), 2);
}

// Pictures renamed among themselves: a file of a record's contents is that
// record under its new name, whatever file now lies at the record's place;
// a file no record holds at a place whose record moved on is a new file.
class RenamedTest : public PlaceTest {
protected:
    // Adds one shown record per title, in order, with that title.
    int AddTitled(std::initializer_list<const char*> titles)
    {
        int i = 0;
        for (const char* t : titles) {
            ctx->Display()[i].SetField(PDBFsubject, "Quay");
            ctx->Display()[i].SetField(PDBFtitle, t);
            ctx->Display()[i++].SetField(PDBFkeyword, t);
        }
        ctx->SelectNone();
        return ctx->AddRecords();
    }
    // The title shown on the file of that name.
    std::string TitleOn(const char* name)
    {
        for (int i = 0; i < ctx->Display().GetSize(); i++)
            if (Text(ctx->Display()[i], PDBFfile) == name)
                return Text(ctx->Display()[i], PDBFtitle) + "/" +
                       Text(ctx->Display()[i], PDBFkeyword);
        return "<not shown>";
    }
    // The title of the catalog's record of that file name.
    std::string CatalogTitle(const char* name)
    {
        ctx->GetDB()->Checkpoint(nullptr, nullptr);
        std::string found = "<none>";
        DBRecord r;
        for (int k = 0; ctx->GetDB()->GetRecords(&r, 1, k) == 1; k++)
            if (Text(r, PDBFfile) == name)
                found = Text(r, PDBFtitle);
        return found;
    }
    void Open(bool unique)
    {
        ctx.reset();
        Remove();
        ctx.reset(new PContext);
        ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
        ctx->SetUnique(unique);
    }
};

TEST_F(RenamedTest, TwoPicturesThatSwappedNamesKeepTheirFields)
{
    for (bool unique : {true, false}) {
        SCOPED_TRACE(unique ? "single" : "multiple");
        Open(unique);
        const DBRecord wizard = Read("/trip", "a.jpg", 5059, 11, 100, "2008:05:30 15:56:01");
        const DBRecord inn = Read("/trip", "b.jpg", 4000, 12, 200, "2008:05:30 16:00:00");
        Show("/trip", {wizard, inn});
        ASSERT_EQ(AddTitled({"Wizard", "Inn sign"}), 2);

        DBRecord wizardNow = wizard, innNow = inn; // mv a t; mv b a; mv t b
        wizardNow.SetField(PDBFfile, "b.jpg");
        innNow.SetField(PDBFfile, "a.jpg");
        EXPECT_EQ(Show("/trip", {innNow, wizardNow}), 2);
        EXPECT_EQ(TitleOn("a.jpg"), "Inn sign/Inn sign");
        EXPECT_EQ(TitleOn("b.jpg"), "Wizard/Wizard");
        for (int i = 0; i < 2; i++) {
            ASSERT_NE(ctx->GetDBOrig(i), nullptr);
            EXPECT_EQ(Text(*ctx->GetDBOrig(i), PDBFtitle), Text(ctx->Display()[i], PDBFtitle));
        }

        ctx->SelectAll();
        EXPECT_EQ(ctx->AddRecords(), 2); // the new names
        EXPECT_EQ(ctx->GetDB()->TotalRecords(), 2);
        EXPECT_EQ(CatalogTitle("a.jpg"), "Inn sign");
        EXPECT_EQ(CatalogTitle("b.jpg"), "Wizard");
    }
}

// A renumbering tool put a new picture first: a -> b -> c -> d, a new.
TEST_F(RenamedTest, ARenumberedFolderKeepsEveryTitleOnItsPicture)
{
    for (bool unique : {true, false}) {
        SCOPED_TRACE(unique ? "single" : "multiple");
        Open(unique);
        const DBRecord a = Read("/trip", "a.jpg", 5059, 11, 100, "2008:05:30 15:56:01");
        const DBRecord b = Read("/trip", "b.jpg", 4000, 12, 100, "2008:05:30 16:00:00");
        const DBRecord c = Read("/trip", "c.jpg", 4500, 13, 100, "2008:05:30 16:10:00");
        Show("/trip", {a, b, c});
        ASSERT_EQ(AddTitled({"Harbour", "Market", "Tower"}), 3);

        DBRecord fresh = Read("/trip", "a.jpg", 6100, 14, 300, "2008:05:30 15:00:00");
        DBRecord b2 = a, c2 = b, d2 = c;
        b2.SetField(PDBFfile, "b.jpg");
        c2.SetField(PDBFfile, "c.jpg");
        d2.SetField(PDBFfile, "d.jpg");
        EXPECT_EQ(Show("/trip", {fresh, b2, c2, d2}), 3);
        EXPECT_EQ(TitleOn("a.jpg"), "<none>/<none>");
        EXPECT_EQ(TitleOn("b.jpg"), "Harbour/Harbour");
        EXPECT_EQ(TitleOn("c.jpg"), "Market/Market");
        EXPECT_EQ(TitleOn("d.jpg"), "Tower/Tower");

        ctx->SelectAll();
        EXPECT_EQ(ctx->AddRecords(), 3); // the new names; the new file has no subject yet
        EXPECT_EQ(ctx->GetDB()->TotalRecords(), 3);
        EXPECT_EQ(CatalogTitle("a.jpg"), "<none>");
        EXPECT_EQ(CatalogTitle("d.jpg"), "Tower");
    }
}

// A copy under another name, its original still in place, is no move.
TEST_F(RenamedTest, ACopyBesideItsOriginalIsAFileOfItsOwn)
{
    Open(true);
    const DBRecord a = Read("/trip", "a.jpg", 5059, 11, 100, "2008:05:30 15:56:01");
    Show("/trip", {a});
    ASSERT_EQ(AddTitled({"Wizard"}), 1);
    DBRecord copy = a;
    copy.SetField(PDBFfile, "z.jpg");
    EXPECT_EQ(Show("/trip", {a, copy}), 1);
    EXPECT_EQ(TitleOn("a.jpg"), "Wizard/Wizard");
    EXPECT_EQ(TitleOn("z.jpg"), "<none>/<none>");
}

} // namespace
