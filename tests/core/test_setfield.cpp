// The Set commands: setField from menu items, typed values and drops,
// setOther with its typed prompt, repeatSetField, the recent lists they
// keep, and the checked number parse; questions answered by the recording
// asker.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bv_events.h"
#include "bv_select.h"
#include "dbhlink.h"
#include "dmessage.h"
#include "pdbase.h"
#include "psetfield.h"
#include "quorvex.h"
#include "support/setmenusfixture.h"

namespace {

using bvtest::Texts;

// ---- Numbers ---------------------------------------------------------------

TEST(FieldNumbers, IntegersAreWholeDecimalTextsWithin32Bits)
{
    // The limits are tried from both sides: 2147483647 is accepted and 2147483648, one more, is
    // refused. The smallest value is spelled -2147483647 - 1 because 2147483648 alone does not fit
    // an int literal. Blanks on either side, a lone sign and a hex prefix are refused too, so the
    // whole text has to be the number.
    const struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"-7", true, -7},      {"+12", true, 12},          {"0", true, 0},
        {"2147483647", true, 2147483647},                  {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},                          {"99999999999999999999", false, 0},
        {"12x", false, 0},     {"", false, 0},             {" 5", false, 0},
        {"5 ", false, 0},      {"+", false, 0},            {"- 5", false, 0},
        {"0x10", false, 0},    {"1.5", false, 0},
    };
    for (const auto& c : cases) {
        // A marker that is no case's value: a refused text must leave the caller's variable as it
        // was, which the second check reads back.
        int v = 12345;
        EXPECT_EQ(ParseFieldInt(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
    }
    // With both pointers null the call must return false before it reads the text or stores a
    // result.
    EXPECT_FALSE(ParseFieldInt(nullptr, nullptr));
}

TEST(FieldNumbers, RealsAreFiniteNumbersOrFractions)
{
    // Range is judged before the value is narrowed to float. 1e300 is finite as a double but past
    // float's limit of about 3.4e38, so it is accepted and arrives as infinity, while 1e999
    // overflows a double too and is refused. 1/0 is accepted as infinity, but the words inf and
    // nan are not.
    const struct {
        const char* text;
        bool ok;
        float value;
    } cases[] = {
        {"1/250", true, 0.004f}, {"2.5", true, 2.5f},    {"-3/4", true, -0.75f},
        {"1e3", true, 1000.0f},  {"1/0", true, INFINITY}, {"nan", false, 0},
        {"inf", false, 0},       {"1e999", false, 0},     {"1/x", false, 0},
        {"x/2", false, 0},       {"1/2/3", false, 0},     {"", false, 0},
        {"/4", false, 0},        {"4/", false, 0},        {"1 /2", false, 0},
        {"1/ 2", false, 0},      {"3.5kg", false, 0},     {"1e300", true, INFINITY},
    };
    for (const auto& c : cases) {
        float v = 7;
        EXPECT_EQ(ParseFieldReal(c.text, &v), c.ok) << c.text;
        // Compared exactly, not within a tolerance, so 1/250 has to give the very float 0.004f. A
        // refused text leaves the 7.
        EXPECT_EQ(v, c.ok ? c.value : 7.0f) << c.text;
    }
}

TEST(FieldNumbers, FracEvalReadsLikeAtof)
{
    // Unlike ParseFieldReal, bad text is no error here. In "3x/2" the numerator is read as 3 up to
    // the x, the 2 after the slash still divides it, and the result is 1.5; "abc" has no number at
    // its start and gives 0.
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"1/250", 0.004f}, {"0.5", 0.5f}, {"abc", 0.0f}, {"3x/2", 1.5f}, {"", 0.0f},
        {"10/4", 2.5f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(fracEval(c.text), c.value) << c.text;
    EXPECT_TRUE(std::isinf(fracEval("1/0")));
    // A null text counts as 0, the same as an empty one.
    EXPECT_EQ(fracEval(nullptr), 0.0f);
    // A long numerator is read in place, whole.
    const std::string longText = std::string(5000, '0') + "3/2";
    // The one digit that matters comes after 5000 zeros, so a numerator cut short at some buffer
    // size would read as 0 and give 0 instead of 1.5.
    EXPECT_FLOAT_EQ(fracEval(longText.c_str()), 1.5f);
}

// ---- Answering the questions ------------------------------------------------

std::string Utf8(const wxString& s)
{
    // utf8_str() may return a temporary buffer, so the bytes are copied into the string before
    // that buffer goes.
    return std::string(s.utf8_str());
}

// Calls recorded exactly as text.
int Exactly(const bvtest::CallRecord& record, const std::string& call)
{
    // The arguments are part of the compared text: "EchoAction(Changed,2)" does not count a call
    // that changed 3 records.
    return (int)std::count(record.calls.begin(), record.calls.end(), call);
}

// The last call noted under name; "" when none was.
std::string LastCall(const bvtest::CallRecord& record, const std::string& name)
{
    // Searched from the newest call back. The parenthesis is compared as well, so a name that
    // merely begins another one, such as Ask and AskLine, does not match it.
    for (auto it = record.calls.rbegin(); it != record.calls.rend(); ++it)
        if (it->compare(0, name.size() + 1, name + "(") == 0)
            return *it;
    return "";
}

// What AnsweringEntry found out about the field value question. Only shown is limited to the
// command just run; the rest describes the last question recorded, so it means something only when
// shown is not 0.
struct Asked {
    int shown = 0;
    std::string title, prompt;
    bool removeShown = false;
    Texts choices;
};

// Keeps a tally of questions: the helpers that answer one add to expectedQuestions, and TearDown
// compares the sum with what the asker recorded. A test that makes a command ask without going
// through such a helper therefore fails at its end, and tests that use none of them prove that
// their commands asked nothing.
class SetFieldTest : public bvtest::CoreSetMenusTest {
protected:
    // Every question a test answers is one it expected: none comes unasked.
    void TearDown() override
    {
        EXPECT_EQ(Questions(), expectedQuestions);
        bvtest::CoreSetMenusTest::TearDown();
    }
    // Catalog records 0 .. n-1, all shown and selected, menus bound.
    void OpenSelected(int n)
    {
        OpenWith(Catalog("c"), n);
        ctx()->SelectAll();
        Init();
    }
    // Joins the values of field f in display record i with commas. A field with no value and one
    // holding a single empty string both come out as "", so a test that must tell them apart has
    // to look at GetNV().
    std::string Values(int i, PDBFieldID f) const
    {
        // ctx() is not callable on a const object, hence the cast; the record is only read.
        const DBRecord& r = const_cast<SetFieldTest*>(this)->ctx()->Display()[i];
        const DBField& v = PDBgetField(r, f);
        std::string out;
        for (int k = 0; k < v.GetNV(); k++)
            out += (k ? "," : "") + std::string(v.GetString(k));
        return out;
    }
    // Lists the values in index order, and index 0 is the most recent one.
    std::string Recent(const char* list) const
    {
        PDBHeader* h = const_cast<SetFieldTest*>(this)->ctx()->GetDBHeader();
        std::string out;
        for (int k = 0; k < h->GetNRecent(list); k++)
            out += (k ? "," : "") + std::string(h->GetRecent(list, k));
        return out;
    }
    // The questions put so far: every call of the asker that waits for
    // the user.
    int Questions() const
    {
        int n = 0;
        // Each call adds 1 at most, since the three tests are joined into one bool. The prefix
        // "Ask" takes in AskFieldValue as well as AskLine.
        for (const std::string& call : gui->windows.calls)
            n += call.compare(0, 3, "Ask") == 0 || call.compare(0, 5, "Alert") == 0 ||
                 call.compare(0, 10, "EditFields") == 0;
        return n;
    }
    // Runs command while the field value question is answered with text
    // (Cancel when null), Remove pressed when asked.
    template <class F> Asked AnsweringEntry(const char* text, bool pressRemove, F command)
    {
        bvtest::RecordingAsker& asker = gui->windows;
        // Answers and texts are replaced, not added to, so nothing left over from an earlier
        // question can answer this one.
        asker.answers = {text ? QB_ANSWER_OK : QB_ANSWER_CANCEL};
        asker.texts.clear();
        if (text)
            asker.texts.push_back(text);
        asker.removeAnswer = pressRemove;
        // The asker's record grows through the whole test, so this command's questions are the
        // difference between two counts.
        const int before = asker.Count("AskFieldValue");
        command();
        Asked asked;
        asked.shown = asker.Count("AskFieldValue") - before;
        expectedQuestions += asked.shown;
        // "AskFieldValue(<title>,<offered>,<choices>,<removable>)"
        const std::string call = LastCall(asker, "AskFieldValue");
        const size_t open = call.find('(');
        // The title runs from the parenthesis to the first comma, so this holds for titles without
        // a comma of their own. With no question recorded, call is empty and the title stays
        // empty.
        if (open != std::string::npos)
            asked.title = call.substr(open + 1, call.find(',', open) - open - 1);
        // The size test comes first because size() - 3 would wrap around on the empty text that
        // LastCall returns when it finds nothing.
        asked.removeShown = call.size() > 3 && call.compare(call.size() - 3, 3, ",1)") == 0;
        asked.prompt = Utf8(asker.prompt);
        asked.choices = asker.choices;
        return asked;
    }

    // Raised by AnsweringEntry by the number of questions really shown, and by one in each call of
    // SetOtherTest::Other.
    int expectedQuestions = 0;
};

// ---- setField ------------------------------------------------------------------

TEST_F(SetFieldTest, KeywordItemTogglesOnExactValues)
{
    OpenSelected(3);
    ASSERT_TRUE(ctx()->GetDBHeader()->InsertRecent("RecentKeyword", "sea", 0));
    // InsertRecent changes the list in the catalog header; Sync brings the menu up to date with
    // it, so that the item chosen below stands for "sea".
    bindings->keyword.Sync();
    // One record lacks it: the item adds it to all.
    Choose(3, 29401);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Values(i, PDBFkeyword), "sea") << i;
    EXPECT_EQ(ctx()->GetDB()->UndoName()->GetName(), std::string("Set"));
    // A value that was set is remembered for Repeat Set. Removing it further down leaves no field
    // name there, so a removal cannot be repeated.
    EXPECT_STREQ(bindings->repeat.lastFieldName(), "Keyword");
    EXPECT_EQ(Exactly(*gui->frame, "EchoAction(Changed,3)"), 1);
    // Every record holds it: now the item (checked) removes it.
    ASSERT_TRUE(menus[3]->Checked(29401));
    Choose(3, 29401);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Values(i, PDBFkeyword), "") << i;
    EXPECT_EQ(ctx()->GetDB()->UndoName()->GetName(), std::string("Unset"));
    EXPECT_EQ(bindings->repeat.lastFieldName(), nullptr);
    // Undone whole, then redone whole.
    ASSERT_TRUE(main->Undo());
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Values(i, PDBFkeyword), "sea") << i;
    ASSERT_TRUE(main->Redo());
    EXPECT_EQ(Values(1, PDBFkeyword), "");
}

TEST_F(SetFieldTest, ItemOfOtherCaseIsAddedNotRemoved)
{
    OpenSelected(2);
    // Both records hold "Beach" and the item says "beach". Were case ignored, the item would count
    // as held by all and be removed; the expected result has both spellings side by side.
    const char* beach[] = {"Beach"};
    main->NewChange("Set");
    for (int i = 0; i < 2; i++)
        main->ChangeRecord(i).SetField(PDBFkeyword, beach, 1);
    ASSERT_EQ(main->CompleteChange(), 2);
    ASSERT_TRUE(ctx()->GetDBHeader()->InsertRecent("RecentKeyword", "beach", 0));
    bindings->keyword.Sync();
    Choose(3, 29401);
    EXPECT_EQ(Values(0, PDBFkeyword), "Beach,beach");
}

TEST_F(SetFieldTest, SubjectItemAlwaysSetsAndRebuildsTheTimeline)
{
    OpenSelected(2);
    main->NewChange("Set");
    for (int i = 0; i < 2; i++)
        main->ChangeRecord(i).SetField(PDBFcapdate, "2010:05:01 10:00:00");
    ASSERT_EQ(main->CompleteChange(), 2);
    MemoryTree tree;
    gContext.timeline_tab().set_source(&ctx()->timeline);
    gContext.timeline_tab().set_control(&tree);
    ASSERT_TRUE(ctx()->GetDBHeader()->InsertRecent("RecentSubject", "beach", 0));
    bindings->subject.Sync();
    // Checked because both records already have the subject "beach".
    EXPECT_TRUE(menus[0]->Checked(29101));
    // Inserted at index 0, "Rome" takes over the first item, so the same id 29101 that stood for
    // "beach" now sets "Rome".
    ASSERT_TRUE(ctx()->GetDBHeader()->InsertRecent("RecentSubject", "Rome", 0));
    bindings->subject.Sync();
    // The tree is still empty after the dates and the menu are set up, so the entries found later
    // can only come from the item chosen next.
    ASSERT_EQ(tree.GetCount(), 0u);
    Choose(0, 29101);
    EXPECT_EQ(Values(0, PDBFsubject), "Rome");
    EXPECT_GT(tree.GetCount(), 0u);
    // The tree lives on this test's stack while gContext outlives it, so the tab has to let go of
    // it before the test returns.
    gContext.timeline_tab().set_control(nullptr);
    gContext.timeline_tab().set_source(nullptr);
}

TEST_F(SetFieldTest, ValueFromTheTableNotTheLabel)
{
    OpenSelected(2);
    // In a wxWidgets menu label an ampersand marks the access key and a tab starts the shortcut
    // text. Both values would be altered if they were read back from the label, so the exact texts
    // are expected in the records.
    ASSERT_TRUE(ctx()->GetDBHeader()->InsertRecent("RecentOwner", "R&D", 0));
    ASSERT_TRUE(ctx()->GetDBHeader()->InsertRecent("RecentOwner", "x\tCtrl-Q", 1));
    bindings->owner.Sync();
    Choose(1, 29201);
    EXPECT_EQ(Values(0, PDBFowner), "R&D");
    // R&D is shared now: it moves below the unshared value, checked.
    EXPECT_EQ(bindings->owner.label(1), "x\tCtrl-Q");
    // The same id sets another value this time, because the first choice reordered the menu.
    Choose(1, 29201);
    EXPECT_EQ(Values(1, PDBFowner), "x\tCtrl-Q");
    EXPECT_EQ(Recent("RecentOwner"), "x\tCtrl-Q,R&D");
}

TEST_F(SetFieldTest, AlbumItemJoinsThenLeaves)
{
    OpenSelected(2);
    ASSERT_TRUE(ctx()->GetDBHeader()->InsertRecent("RecentAlbum", "Trip", 0));
    bindings->album.Sync();
    Choose(2, 29301);
    EXPECT_EQ(Values(0, PDBFalbum), "Trip");
    // Joining an album also fills the position field. Leaving it below clears both, so no position
    // stays behind without its album.
    EXPECT_EQ(Values(1, PDBFposition), "1");
    Choose(2, 29301);
    EXPECT_EQ(Values(0, PDBFalbum), "");
    EXPECT_EQ(Values(1, PDBFposition), "");
}

TEST_F(SetFieldTest, DroppedValueSetsAndSortsTheArray)
{
    OpenSelected(2);
    const char* kw[] = {"sun", "boat"};
    main->NewChange("Set");
    main->ChangeRecord(0).SetField(PDBFkeyword, kw, 2);
    main->CompleteChange();
    // A value handed in is set without a question. Record 0 holds "sun" and "boat" in that order
    // and ends sorted as anchor, boat, sun; record 1 had none and gets just the new one. Passing
    // the menu is what brings the value into the recent list.
    setField(PDBFkeyword, selectorOfField(PDBFkeyword), &bindings->keyword, 0, "anchor");
    EXPECT_EQ(Values(0, PDBFkeyword), "anchor,boat,sun");
    EXPECT_EQ(Values(1, PDBFkeyword), "anchor");
    EXPECT_EQ(Recent("RecentKeyword"), "anchor");
}

TEST_F(SetFieldTest, NothingChangedIsDropped)
{
    OpenSelected(2);
    // Both records already have this subject, so the change comes out empty: no echo, nothing left
    // pending and no undo step.
    setField(PDBFsubject, nullptr, nullptr, 0, "beach");
    EXPECT_EQ(Exactly(*gui->frame, "EchoAction(Changed,2)"), 0);
    EXPECT_FALSE(main->ChangePending());
    EXPECT_EQ(ctx()->GetDB()->UndoName(), nullptr);
}

TEST_F(SetFieldTest, NoSelectionSaysSo)
{
    OpenWith(Catalog("c"), 2);
    // Nothing is selected here, unlike after OpenSelected. The three commands below must return
    // without a question, which TearDown confirms.
    Init();
    setField(PDBFtitle, nullptr, nullptr, 0, "x");
    EXPECT_EQ(MessageLine(), "No selection");
    EXPECT_EQ(Values(0, PDBFtitle), "");
    setOther("Title");
    repeatSetField(bindings->repeat);
    EXPECT_FALSE(main->ChangePending());
}

TEST_F(SetFieldTest, MissingOrNonTextField)
{
    OpenSelected(1);
    setField(PDBFxsize, nullptr, nullptr, 0, "x");
    EXPECT_TRUE(msgs.Has(DMCparameter, "Non-ASCII field in setField"));
    // A display table with a single field, so that the title, a known field of catalogs, has no
    // counterpart in the records shown.
    DBFieldInfo table;
    table.Field("File", DBDTstring, "File");
    ctx()->Clear(&table);
    ctx()->Display().NewRecord().SetField(0, "a.jpg");
    ctx()->SelectAll();
    setField(PDBFtitle, nullptr, nullptr, 0, "x");
    EXPECT_TRUE(msgs.Has(DMCwarning, "Missing DB field in setField"));
    EXPECT_FALSE(main->ChangePending());
}

TEST_F(SetFieldTest, PromptCancelledShowsTheDescription)
{
    OpenSelected(2);
    const struct {
        PDBFieldID field;
        const char* message;
    } cases[] = {{PDBFtitle, "Title cancelled"}, {PDBFsubject, "General Subject cancelled"}};
    for (const auto& c : cases) {
        // A null text stands for Cancel. The message then uses the field's description, "General
        // Subject", and not its shorter name.
        const Asked asked =
            AnsweringEntry(nullptr, false, [&] { setField(c.field, nullptr, nullptr, 0, ""); });
        EXPECT_EQ(asked.shown, 1);
        EXPECT_EQ(MessageLine(), c.message);
        EXPECT_TRUE(cancelResponse());
    }
    EXPECT_EQ(ctx()->GetDB()->UndoName(), nullptr);
}

TEST_F(SetFieldTest, PromptOffersSelectorValuesAndRemove)
{
    OpenSelected(2);
    // Collects the subjects of the records into ctx()->subjects. The question's choices come from
    // there through the tab's list, which is why "beach" is offered.
    main->UpdateSelectors();
    MemoryList list(true, true);
    gContext.subj_tab().set_control(&list);
    gContext.subj_tab().set_source(&ctx()->subjects);
    Asked asked = AnsweringEntry("Forum", false, [&] {
        setField(PDBFsubject, selectorOfField(PDBFsubject), &bindings->subject, 0, "");
    });
    EXPECT_EQ(asked.title, "General Subject");
    EXPECT_EQ(asked.prompt, "Set General Subject");
    EXPECT_EQ(asked.choices, Texts({"beach"}));
    EXPECT_FALSE(asked.removeShown);
    EXPECT_EQ(Values(1, PDBFsubject), "Forum");
    EXPECT_EQ(Recent("RecentSubject"), "Forum");
    gContext.subj_tab().set_control(nullptr);

    // Title: Remove is offered; pressed, it clears the value typed.
    setField(PDBFtitle, nullptr, nullptr, 0, "Dusk");
    // The typed text equals the present title and Remove is pressed with it: Remove wins over the
    // text.
    asked = AnsweringEntry("Dusk", true, [&] { setField(PDBFtitle, nullptr, nullptr, 0, ""); });
    EXPECT_TRUE(asked.removeShown);
    EXPECT_EQ(Values(0, PDBFtitle), "");
    EXPECT_EQ(ctx()->GetDB()->UndoName()->GetName(), std::string("Unset"));
    // An empty Keyword answer ends the command.
    AnsweringEntry("", false, [&] { setField(PDBFkeyword, nullptr, nullptr, 0, ""); });
    EXPECT_FALSE(main->ChangePending());
    // The newest undo step is still the title's removal, so the empty keyword answer added none.
    EXPECT_EQ(ctx()->GetDB()->UndoName()->GetName(), std::string("Unset"));
}

TEST_F(SetFieldTest, OverlongTypedValueIsRefused)
{
    OpenSelected(1);
    // One byte over the limit: 4097 bytes against the 4096 named in the message.
    const std::string big(SF_MAXVALUE + 1, 'a');
    AnsweringEntry(big.c_str(), false, [&] { setField(PDBFtitle, nullptr, nullptr, 0, ""); });
    EXPECT_TRUE(msgs.Contains(DMCinput, "longer than 4096 bytes"));
    EXPECT_EQ(Values(0, PDBFtitle), "");
}

TEST_F(SetFieldTest, TitleRedrawsTheViewerAndInfo)
{
    OpenSelected(2);
    bvtest::RecordingInfo* info = new bvtest::RecordingInfo;
    gInfo = info;
    setField(PDBFtitle, nullptr, nullptr, 0, "Dusk");
    // Cleared before info is checked and deleted, so the global does not point to a deleted
    // object.
    gInfo = nullptr;
    // One redraw for the command, although it changed two records.
    EXPECT_EQ(Exactly(*static_cast<bvtest::RecordingImager*>(gImager), "Redraw()"), 1);
    EXPECT_EQ(Exactly(*info, "UpdateFields(-1)"), 1);
    delete info;
}

// ---- Recent lists ---------------------------------------------------------------

TEST_F(SetFieldTest, RecentListKeepsItsLengthAndOrder)
{
    OpenSelected(1);
    RecentFieldsMenu* kw = &bindings->keyword;
    for (int k = 1; k <= 9; k++)
        updateRecentFieldSettings("k" + std::to_string(k), kw);
    EXPECT_EQ(Recent("RecentKeyword"), "k9,k8,k7,k6,k5,k4,k3,k2,k1");
    // A value already in front leaves the list as it is.
    updateRecentFieldSettings("k9", kw);
    EXPECT_EQ(Recent("RecentKeyword"), "k9,k8,k7,k6,k5,k4,k3,k2,k1");
    // The list holds nine values. The tenth goes in front and the oldest, k1, drops out.
    updateRecentFieldSettings("new", kw);
    EXPECT_EQ(Recent("RecentKeyword"), "new,k9,k8,k7,k6,k5,k4,k3,k2");
    // A value already listed moves to the front instead of appearing twice, so nothing drops out
    // this time.
    updateRecentFieldSettings("k5", kw);
    EXPECT_EQ(Recent("RecentKeyword"), "k5,new,k9,k8,k7,k6,k4,k3,k2");
    // No Sync was called here: updateRecentFieldSettings refreshes the menu itself. Labels count
    // from 1.
    EXPECT_EQ(kw->label(1), "k5");
    // An empty value or a null menu changes nothing.
    updateRecentFieldSettings("", kw);
    updateRecentFieldSettings("x", nullptr);
    EXPECT_EQ(Recent("RecentKeyword"), "k5,new,k9,k8,k7,k6,k4,k3,k2");
}

TEST_F(SetFieldTest, RecentValueThatDoesNotFitDropsOldEntries)
{
    OpenSelected(1);
    RecentFieldsMenu* owner = &bindings->owner;
    // Each value takes 151 bytes with its terminator. Two need 302 of the 320 bytes; all three
    // would need 453.
    const std::string a(150, 'a'), b(150, 'b'), c(150, 'c');
    updateRecentFieldSettings(a, owner);
    updateRecentFieldSettings(b, owner);
    // 320 bytes hold two values of 151; the third drops the oldest.
    updateRecentFieldSettings(c, owner);
    EXPECT_EQ(Recent("RecentOwner"), c + "," + b);
    // A value longer than the whole list is not listed.
    updateRecentFieldSettings(std::string(400, 'z'), owner);
    // 400 characters would not fit even an empty list, so the value must not be found; -1 means
    // not listed.
    EXPECT_EQ(ctx()->GetDBHeader()->FindRecent("RecentOwner", std::string(400, 'z').c_str()), -1);
}

TEST_F(SetFieldTest, RecentListSurvivesReopening)
{
    OpenSelected(1);
    setField(PDBFsubject, nullptr, &bindings->subject, 0, "Rome");
    main->CloseCatalog();
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    EXPECT_EQ(Recent("RecentSubject"), "Rome");
}

// ---- setOther -------------------------------------------------------------------

class SetOtherTest : public SetFieldTest {
protected:
    // Catalog records with user fields Count (int), Ratio (float), Tags
    // (several strings) and Note (string), all selected.
    void OpenWithUserFields(int n)
    {
        ASSERT_TRUE(main->OpenCatalog(Catalog("u").c_str()));
        PDBHeader* h = ctx()->GetDBHeader();
        // The user fields are added to the header before any record is, and Field returns a
        // negative number when it cannot add one.
        ASSERT_GE(h->Field("Count", DBDTint, "Count", DBF_USERDEF), 0);
        ASSERT_GE(h->Field("Ratio", DBDTfloat, "Ratio", DBF_USERDEF), 0);
        ASSERT_GE(h->Field("Tags", DBDTstring, "Tags", DBF_USERDEF | DBF_ARRAY), 0);
        ASSERT_GE(h->Field("Note", DBDTstring, "Note", DBF_USERDEF), 0);
        Show(0, n);
        ctx()->SelectNone();
        ASSERT_EQ(ctx()->AddRecords(), n);
        main->SetUndoable(false);
        ctx()->SelectAll();
        Init();
    }
    std::string User(int i, const char* name)
    {
        const DBRecord& r = ctx()->Display()[i];
        // User fields have no PDBFieldID, so they are looked up by name. A name the table lacks
        // gives "", just like a field without a value.
        const int f = r.GetFieldInfo()->GetID(name);
        const DBField* v = f >= 0 ? r.GetField(f) : nullptr;
        std::string out;
        for (int k = 0; v && k < v->GetNV(); k++)
            out += (k ? "," : "") + std::string(v->GetString(k));
        return out;
    }
    // Runs setOther for field with its "Field" prompt answered by answer
    // (Cancel when null); notes what the prompt asked and offered.
    void Other(const char* field, const char* answer)
    {
        bvtest::RecordingAsker& asker = gui->windows;
        asker.answers = {answer ? QB_ANSWER_OK : QB_ANSWER_CANCEL};
        asker.texts.clear();
        if (answer)
            asker.texts.push_back(answer);
        const int before = asker.Count("AskLine");
        setOther(field);
        // Exactly one line prompt is expected, so Other suits only fields that setOther asks about
        // itself. Those with a selector, such as Owner, are asked through AskFieldValue and need
        // AnsweringEntry.
        EXPECT_EQ(asker.Count("AskLine") - before, 1) << field;
        expectedQuestions++;
        EXPECT_EQ(LastCall(asker, "AskLine").compare(0, 14, "AskLine(Field,"), 0) << field;
        prompt = Utf8(asker.prompt);
        start = Utf8(asker.offered);
    }
    std::string prompt, start;
};

TEST_F(SetOtherTest, ProgramFilledFieldsAreRefused)
{
    OpenSelected(1);
    setOther("XSize");
    EXPECT_TRUE(msgs.Has(DMCinput, "Direct input of Image Width unsupported"));
    EXPECT_EQ(Values(0, PDBFxsize), "640");
    EXPECT_FALSE(main->ChangePending());
}

TEST_F(SetOtherTest, IntegerField)
{
    OpenWithUserFields(2);
    Other("Count", "12x");
    EXPECT_EQ(prompt, "Set integer value for Count");
    EXPECT_TRUE(msgs.Has(DMCinput, "Illegal value (12x) entered."));
    EXPECT_EQ(User(0, "Count"), "");
    Other("Count", "99999999999");
    EXPECT_TRUE(msgs.Has(DMCinput, "Illegal value (99999999999) entered."));
    Other("Count", "-7");
    EXPECT_EQ(User(0, "Count"), "-7");
    EXPECT_EQ(User(1, "Count"), "-7");
    EXPECT_EQ(Exactly(*gui->frame, "EchoAction(Changed,2)"), 1);
    EXPECT_STREQ(bindings->repeat.lastFieldName(), "Count");
    // A user field has no id of its own, so PDBnfields stands in its place and the name alone
    // tells which field to repeat.
    EXPECT_EQ(bindings->repeat.lastFieldSet(), PDBnfields);
    // The first selected value is offered next time.
    Other("Count", "");
    EXPECT_EQ(start, "-7");
    EXPECT_EQ(User(1, "Count"), "");
    EXPECT_EQ(bindings->repeat.lastFieldName(), nullptr);
    EXPECT_EQ(msgs.Count(DMCinput), 2);
}

TEST_F(SetOtherTest, RealFieldTakesFractions)
{
    OpenWithUserFields(1);
    Other("Ratio", "1/250");
    EXPECT_EQ(prompt, "Set real value for Ratio");
    ASSERT_EQ(User(0, "Ratio").empty(), false);
    EXPECT_FLOAT_EQ(ctx()->Display()[0][ctx()->Display().GetFieldInfo()->GetID("Ratio")]
                        .GetFloat(0), 0.004f);
    // ParseFieldReal lets 1/0 through as infinity, and it is DBField that turns it into 0 with a
    // message. "nan" is stopped earlier, by the parse.
    Other("Ratio", "1/0");
    EXPECT_TRUE(msgs.Has("Bad float zeroed in DBField::Set()"));
    EXPECT_FLOAT_EQ(ctx()->Display()[0][ctx()->Display().GetFieldInfo()->GetID("Ratio")]
                        .GetFloat(0), 0.0f);
    Other("Ratio", "nan");
    EXPECT_TRUE(msgs.Has(DMCinput, "Illegal value (nan) entered."));
}

TEST_F(SetOtherTest, ArrayFieldAppendsAndRepeatAppendsAgain)
{
    OpenWithUserFields(2);
    Other("Tags", "red");
    EXPECT_EQ(prompt, "Add string value for Tags");
    EXPECT_EQ(start, "");
    // Unlike the keyword item, a list field takes the same value again: red is appended a second
    // time, and Repeat Set makes it three.
    Other("Tags", "red");
    EXPECT_EQ(User(0, "Tags"), "red,red");
    repeatSetField(bindings->repeat);
    EXPECT_EQ(User(1, "Tags"), "red,red,red");
    EXPECT_EQ(ctx()->GetDB()->UndoName()->GetName(), std::string("Set"));
    // An empty answer for a list ends the command.
    Other("Tags", "");
    EXPECT_EQ(User(1, "Tags"), "red,red,red");
    // The new values reach the catalog and come back after reopening.
    main->CloseCatalog();
    ASSERT_TRUE(main->OpenCatalog(Catalog("u").c_str()));
    Show(0, 1);
    EXPECT_EQ(User(0, "Tags"), "red,red,red");
}

TEST_F(SetOtherTest, EmptyStringAnswerClearsAndKeepsAnEmptyRepeat)
{
    OpenWithUserFields(2);
    Other("Note", "calm");
    Other("Note", "");
    EXPECT_EQ(User(0, "Note"), "");
    EXPECT_STREQ(bindings->repeat.lastFieldName(), "Note");
    // A text field cleared by an empty answer stays repeatable, with one value that is the empty
    // string; a number field cleared the same way forgets its setting.
    EXPECT_EQ(bindings->repeat.lastSetVal().GetNV(), 1);
    EXPECT_STREQ(bindings->repeat.lastSetVal().GetString(0), "");
    Other("Note", nullptr);
    EXPECT_TRUE(cancelResponse());
}

TEST_F(SetOtherTest, SelectorFieldsGoToSetField)
{
    OpenSelected(2);
    // Owner has a selector and a recent list, so setOther hands it to setField, whose question and
    // list update are seen here.
    const Asked asked = AnsweringEntry("Ann", false, [&] { setOther("Owner"); });
    EXPECT_EQ(asked.prompt, "Set Content Owner");
    EXPECT_EQ(Values(1, PDBFowner), "Ann");
    EXPECT_EQ(Recent("RecentOwner"), "Ann");
}

TEST_F(SetOtherTest, EditFieldRefusals)
{
    OpenSelected(1);
    // With an editable table present, the refusals below are due to the fields asked for and not
    // to a missing table.
    ASSERT_NE(ctx()->EditableFieldInfo(), nullptr);
    // Neither a field the editor may not change nor one past the table is
    // shown to the editor.
    EXPECT_EQ(editField(PDBFmodtime), -1);
    EXPECT_EQ(editField(5000), -1);
}

// ---- Repeat Set -----------------------------------------------------------------

TEST_F(SetFieldTest, RepeatSetAppliesTheLastSetting)
{
    OpenSelected(3);
    ctx()->SelectNone();
    ctx()->Select(0, true);
    setField(PDBFkeyword, nullptr, &bindings->keyword, 0, "sea");
    ctx()->SelectNone();
    ctx()->Select(2, true);
    bindings->repeat.Sync();
    // The menu entry names the remembered field, and the 1 shows that it can be chosen.
    EXPECT_EQ(gui->frame->Last(), "recent_setting_sync(Repeat Keyword,1)");
    repeatSetField(bindings->repeat);
    EXPECT_EQ(Values(2, PDBFkeyword), "sea");
    // Record 1 was in neither selection: the setting is applied to what is selected now, not to
    // the records it was first used on.
    EXPECT_EQ(Values(1, PDBFkeyword), "");
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Changed,1)");
    // Again: nothing changes, nothing is recorded.
    repeatSetField(bindings->repeat);
    // One echo comes from setField and one from the first repeat. The second repeat finds "sea"
    // already there and adds none.
    EXPECT_EQ(Exactly(*gui->frame, "EchoAction(Changed,1)"), 2);
}

TEST_F(SetFieldTest, RepeatSetOfAFieldTheDisplayLacks)
{
    OpenSelected(1);
    RepeatField setting;
    // A setting remembered from elsewhere may name a field that these records lack. It is warned
    // about by name, while the empty setting below is passed over.
    setting.repeatSetting("Mood", DBField("calm"));
    repeatSetField(setting);
    EXPECT_TRUE(msgs.Has(DMCwarning, "Unknown field 'Mood'"));
    EXPECT_FALSE(main->ChangePending());
    RepeatField none;
    repeatSetField(none);
    EXPECT_FALSE(main->ChangePending());
}

TEST_F(SetFieldTest, ForgetHookIsInstalledWithTheBindings)
{
    OpenSelected(1);
    setField(PDBFtitle, nullptr, nullptr, 0, "Dusk");
    ASSERT_NE(bindings->repeat.lastFieldName(), nullptr);
    main->CloseCatalog();
    // Closing the catalog forgets the setting through the hook, so that it is not repeated in
    // another catalog.
    EXPECT_EQ(bindings->repeat.lastFieldName(), nullptr);
    installSetMenus(nullptr);
    EXPECT_EQ(gForgetRepeatSetting, nullptr);
    // The bindings are installed again, so the fixture's cleanup finds them as Init left them.
    installSetMenus(bindings.get());
    EXPECT_NE(gForgetRepeatSetting, nullptr);
}

} // namespace
