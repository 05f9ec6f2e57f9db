// The list's column choice and the View menu's field groups, without a
// window: automatic modes over the displayed records, explicit lists and
// their limits, widths by field, and the group rules.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listcolumns.h"
#include "lumicorder.h"
#include "quorvex.h"

namespace {

// Builds a record by itself from field and value pairs. The tests assign it into the slot that
// NewRecord returns, so one statement fills one displayed record.
DBRecord Record(const std::vector<std::pair<PDBFieldID, const char*>>& fields)
{
    DBRecord r(&PDBFInfo);
    for (const auto& f : fields)
        r.SetField(f.first, f.second);
    return r;
}

// Translates each column's field index to its name, in column order, so comparing the result
// checks the order as well as the choice. The table must be the one those indices belong to.
std::vector<std::string> Names(const ListColumns& columns, const DBFieldInfo& table)
{
    std::vector<std::string> names;
    for (int c = 0; c < columns.count(); ++c)
        names.push_back(table.GetName(columns.field(c)));
    return names;
}

// Each test gets its own empty display list, bound to the program's table before any record is
// added, and its own column set.
class ColumnsTest : public testing::Test {
protected:
    void SetUp() override { display.Init(&PDBFInfo); }
    DBRecordList display;
    ListColumns columns;
};

// The two records hold different fields and the columns are their union. Make and HashVal are held
// too, so their absence shows that holding a value is not enough in the default mode.
TEST_F(ColumnsTest, DefaultModeShowsListedFieldsThatSomeRecordHolds)
{
    display.NewRecord() = Record({{PDBFfile, "a.jpg"}, {PDBFsubject, "Sea"}});
    display.NewRecord() = Record({{PDBFfile, "b.jpg"}, {PDBFkeyword, "boat"},
                                  {PDBFhashval, "x"}, {PDBFmake, "Cam"}});
    // Setting the mode comes first: Choose then fills the columns from the records it is given.
    columns.SetDisplayFields(LIST_MODE_DEFAULT);
    columns.Choose(display);
    EXPECT_EQ(Names(columns, PDBFInfo), (std::vector<std::string>{"File", "Subject", "Keyword"}))
        << "no record has a title: no Title column";
}

TEST_F(ColumnsTest, ShowAllLeavesOutFieldsNeitherEditableNorListed)
{
    // All six fields have values, so a column missing below was left out because of its field and
    // not because it was empty.
    display.NewRecord() = Record({{PDBFfile, "a.jpg"}, {PDBFmake, "Cam"}, {PDBFhashval, "1"},
                                  {PDBFmodtime, "2"}, {PDBFcrop, "3"}, {PDBForient, "4"}});
    columns.SetDisplayFields(LIST_MODE_SHOW_ALL);
    columns.Choose(display);
    const std::vector<std::string> names = Names(columns, PDBFInfo);
    EXPECT_NE(std::find(names.begin(), names.end(), "Make"), names.end());
    for (const char* hidden : {"HashVal", "ModTime", "Crop", "Orient"})
        EXPECT_EQ(std::find(names.begin(), names.end(), hidden), names.end()) << hidden;
}

// The second list has a comment and no title, yet the Title column stays. Only a fresh
// SetDisplayFields lets Choose look at the records again.
TEST_F(ColumnsTest, AutomaticColumnsStayForTheNextDisplayList)
{
    display.NewRecord() = Record({{PDBFfile, "a.jpg"}, {PDBFtitle, "T"}});
    columns.SetDisplayFields(LIST_MODE_DEFAULT);
    columns.Choose(display);
    DBRecordList other(&PDBFInfo);
    other.NewRecord() = Record({{PDBFfile, "b.jpg"}, {PDBFcomment, "C"}});
    columns.Choose(other);
    EXPECT_EQ(Names(columns, PDBFInfo), (std::vector<std::string>{"File", "Title"}));
    columns.SetDisplayFields(LIST_MODE_DEFAULT);
    columns.Choose(other);
    EXPECT_EQ(Names(columns, PDBFInfo), (std::vector<std::string>{"File", "Comment"}));
}

// Title appears although no record holds it, which is the work of LIST_MODE_EMPTY_TOO. The bit map
// keeps the other empty fields out.
TEST_F(ColumnsTest, RestrictionAndEmptyFieldsBit)
{
    display.NewRecord() = Record({{PDBFfile, "a.jpg"}});
    ABitMap only;
    only.NewBitMap(PDBnfields, false);
    only.Set(PDBFtitle);
    only.Set(PDBFfile);
    columns.SetDisplayFields(only, LIST_MODE_DEFAULT | LIST_MODE_EMPTY_TOO);
    columns.Choose(display);
    EXPECT_EQ(Names(columns, PDBFInfo), (std::vector<std::string>{"File", "Title"}));
}

TEST_F(ColumnsTest, ExplicitListTakes128AndRefusesThe129th)
{
    columns.ClearDisplayFields();
    // The remainder keeps the index inside the table. Wherever it wraps, the same field is added
    // again, so a repeated field has to be accepted.
    for (int i = 0; i < LIST_MAX_COLUMNS; ++i)
        ASSERT_TRUE(columns.AddDisplayField(i % PDBnfields, nullptr)) << i;
    // Field 0 was taken in the first round of the loop, so this refusal comes from the full list
    // and not from the field.
    EXPECT_FALSE(columns.AddDisplayField(0, nullptr));
    EXPECT_EQ(columns.count(), LIST_MAX_COLUMNS);
    columns.Choose(display);
    EXPECT_EQ(columns.count(), LIST_MAX_COLUMNS) << "an explicit list is never replaced";
}

// The null catalog means that no table bounds the index. The fixed limit still does: 127 is the
// last index taken and 128 the first refused.
TEST_F(ColumnsTest, WithoutCatalogAnyIndexBelow128IsTaken)
{
    columns.ClearDisplayFields();
    EXPECT_TRUE(columns.AddDisplayField(static_cast<PDBFieldID>(100), nullptr));
    EXPECT_TRUE(columns.AddDisplayField(127, nullptr));
    EXPECT_FALSE(columns.AddDisplayField(128, nullptr)) << "widths are kept for 128 fields";
    EXPECT_FALSE(columns.AddDisplayField(-1, nullptr));
    EXPECT_FALSE(columns.AddDisplayField(40000, nullptr));
    // The three refused calls left nothing behind: only fields 100 and 127 count.
    EXPECT_EQ(columns.count(), 2);
}

// Widths are looked up by field index and not by column position, so they can be set and read here
// before any column exists.
TEST_F(ColumnsTest, WidthsByField)
{
    EXPECT_FALSE(columns.Known(3));
    columns.SetWidth(3, 120);
    EXPECT_EQ(columns.Width(3), 120);
    columns.SetDisplayFields(LIST_MODE_DEFAULT);
    EXPECT_EQ(columns.Width(3), 120) << "kept through a new choice";
    // Indices outside the kept range are ignored without an error, and reading one gives -1 in
    // place of the 5 passed in.
    columns.SetWidth(200, 5);
    columns.SetWidth(-1, 5);
    EXPECT_EQ(columns.Width(200), -1);
}

// ---------------------------------------------------------------- groups

std::vector<std::string> Applied(const FieldGroups& groups, bool* explicitList)
{
    // A new column set each time, so the names depend on the groups alone. The flag passes on what
    // Apply returned: true for an explicit list, false when it only set a mode.
    ListColumns columns;
    *explicitList = groups.Apply(&columns, &PDBFInfo, nullptr);
    return Names(columns, PDBFInfo);
}

// FG_FILE is switched on first, yet the settings columns come before its own. File leads the row
// in any case, and no record is needed for these columns to appear.
TEST(FieldGroups, FileThenSettingsGivesSettingsColumnsFirst)
{
    FieldGroups groups;
    ASSERT_TRUE(groups.Change(FG_FILE, true));
    ASSERT_TRUE(groups.Change(FG_SETTINGS, true));
    bool explicitList = false;
    EXPECT_EQ(Applied(groups, &explicitList),
              (std::vector<std::string>{"File", "Subject", "Title", "Comment", "Owner", "Album",
                                        "Caption", "Keyword", "Location", "NBytes", "Format",
                                        "Quality", "XSize", "YSize", "History"}));
    EXPECT_TRUE(explicitList);
}

// Only the origin group is on, yet File still comes first, so a row can be told by its file name.
TEST(FieldGroups, OriginColumnsInTheirOrder)
{
    FieldGroups groups;
    groups.Change(FG_ORIGIN, true);
    bool explicitList = false;
    EXPECT_EQ(Applied(groups, &explicitList),
              (std::vector<std::string>{"File", "Source", "Make", "Model", "Version", "ExpTime",
                                        "Aperture", "ASA", "XAngle", "YAngle", "Focus",
                                        "WhiteBal", "Flash", "CapDate", "GMTdate", "Latitude",
                                        "Longitude", "Altitude", "Bearing"}));
}

TEST(FieldGroups, OtherAddsEditableUserFieldsByIndex)
{
    // Works on a copy, so the two fields added here do not stay in the table that the other tests
    // share.
    DBFieldInfo table(PDBFInfo);
    const int mine = table.Field("Mine", DBDTstring, "mine", DBF_USERDEF);
    // DBF_NOEDIT is the only difference in flags from the field above, and it keeps this one out:
    // the count below is two, File and Mine.
    table.Field("Locked", DBDTstring, "locked", DBF_USERDEF | DBF_NOEDIT);
    FieldGroups groups;
    groups.Change(FG_OTHER, true);
    ListColumns columns;
    ASSERT_TRUE(groups.Apply(&columns, &table, nullptr));
    ASSERT_EQ(columns.count(), 2);
    EXPECT_EQ(columns.field(0), PDBFfile);
    EXPECT_EQ(columns.field(1), mine);
}

// The exclusion works both ways: Show All clears the groups, and a group switched on later clears
// Show All. Apply returns false here because it sets a mode and builds no explicit list.
TEST(FieldGroups, ShowAllAndGroupsExcludeEachOther)
{
    FieldGroups groups;
    groups.Change(FG_FILE, true);
    groups.Change(FG_ORIGIN, true);
    groups.Change(FG_SHOW_ALL, true);
    EXPECT_TRUE(groups.all);
    EXPECT_FALSE(groups.file || groups.origin);
    ListColumns columns;
    EXPECT_FALSE(groups.Apply(&columns, &PDBFInfo, nullptr));
    EXPECT_EQ(columns.mode(), LIST_MODE_SHOW_ALL);
    groups.Change(FG_SETTINGS, true);
    EXPECT_FALSE(groups.all);
    EXPECT_TRUE(groups.settings);
}

TEST(FieldGroups, LastGroupOffGivesTheDefaultMode)
{
    FieldGroups groups;
    groups.Change(FG_FILE, true);
    // With true as the second argument, the same call again switches the group off. No group is
    // left, so Apply falls back to the default mode.
    groups.Change(FG_FILE, true);
    ListColumns columns;
    EXPECT_FALSE(groups.Apply(&columns, &PDBFInfo, nullptr));
    EXPECT_EQ(columns.mode(), LIST_MODE_DEFAULT);
}

// With false as the second argument a group can be switched on but not off, and the result tells
// whether anything changed. FG_NONE clears them all even so.
TEST(FieldGroups, NoToggleOfAGroupAlreadyOnChangesNothing)
{
    FieldGroups groups;
    groups.Change(FG_FILE, true);
    EXPECT_FALSE(groups.Change(FG_FILE, false));
    EXPECT_TRUE(groups.file);
    EXPECT_TRUE(groups.Change(FG_ORIGIN, false)) << "off: turned on";
    EXPECT_TRUE(groups.origin);
    EXPECT_TRUE(groups.Change(FG_NONE, false));
    EXPECT_FALSE(groups.file || groups.origin || groups.all);
}

} // namespace
