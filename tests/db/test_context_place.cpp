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
        float latitudeShown;
    } cases[] = {
        {"another size, no position", 640, 0, false, 48.5f},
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

} // namespace
