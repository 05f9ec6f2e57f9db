// The print density command: the typed-number check, one record's new
// densities, the density offered, and the command as one change.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bv_events.h"
#include "dbhlink.h"
#include "pdensity.h"
#include "quorvex.h"
#include "support/controllerfixture.h"
#include "support/msgcapture.h"

namespace {

using bvtest::MessageCapture;

// Spaces around a number are allowed, other text after it is not, and hexadecimal passes. 1e300 is
// a finite double but too large for a float; 1e-999 shrinks to 0, which is not above zero.
TEST(ParseDensity, WholeFiniteTextAboveZero)
{
    const struct {
        const char* text;
        bool ok;
        float value;
    } cases[] = {
        {"600", true, 600.0f},        {"72.5", true, 72.5f},      {" 300 ", true, 300.0f},
        {"1e3", true, 1000.0f},       {"0", false, 0},            {"-5", false, 0},
        {"", false, 0},               {"abc", false, 0},          {"12abc", false, 0},
        {"300 dpi", false, 0},        {"nan", false, 0},          {"inf", false, 0},
        {"-inf", false, 0},           {"1e999", false, 0},        {"1e300", false, 0},
        {"1e-999", false, 0},         {"0x10", true, 16.0f},      {"1/250", false, 0},
    };
    for (const auto& c : cases) {
        // -1 is no legal density, so finding it afterwards shows that a refused text leaves the
        // output alone.
        float density = -1;
        EXPECT_EQ(parseDensity(c.text, &density), c.ok) << c.text;
        EXPECT_EQ(density, c.ok ? c.value : -1.0f) << c.text;
    }
    float density = -1;
    // Spaces count towards a length limit: 4091 + 6 = 4097 characters are refused, 4090 + 6 = 4096
    // pass.
    EXPECT_FALSE(parseDensity(wxString(std::string(4091, ' ') + "600000"), &density));
    EXPECT_TRUE(parseDensity(wxString(std::string(4090, ' ') + "600000"), &density));
    EXPECT_EQ(density, 600000.0f);
}

// Densities of one record: unset fields are written as NAN.
struct Densities {
    float x, y;
};

// Leaves a NAN field unset rather than storing it, since unset and 0 are separate cases below. The
// check is isnan because NAN compares unequal even to itself.
DBRecord WithDensities(Densities d)
{
    DBRecord r(&PDBFInfo);
    r.SetField(PDBFfile, "a.jpg");
    if (!std::isnan(d.x))
        r.SetField(PDBFxdensity, d.x);
    if (!std::isnan(d.y))
        r.SetField(PDBFydensity, d.y);
    return r;
}

// The horizontal value becomes the density and the vertical one is scaled by density / old
// horizontal: 150 * 600 / 300 = 300. Without a usable horizontal value there is no ratio, and 0
// must not become a divisor, so both get the density.
TEST(ApplyDensity, KeepsTheRatioWhenBothAreHeld)
{
    const struct {
        const char* name;
        Densities before;
        float density;
        Densities after;
    } cases[] = {
        {"both held", {300, 150}, 600, {600, 300}},
        {"only horizontal", {300, NAN}, 600, {600, 600}},
        {"only vertical", {NAN, 100}, 600, {600, 600}},
        {"none", {NAN, NAN}, 72, {72, 72}},
        {"horizontal 0 counts as none", {0, 150}, 600, {600, 600}},
        {"square", {240, 240}, 96.5f, {96.5f, 96.5f}},
        {"float arithmetic, product first", {3, 7}, 10, {10, 7.0f * 10.0f / 3.0f}},
    };
    for (const auto& c : cases) {
        MessageCapture msgs;
        DBRecord r = WithDensities(c.before);
        EXPECT_TRUE(applyDensity(&r, PDBFxdensity, PDBFydensity, c.density)) << c.name;
        EXPECT_EQ(r[PDBFxdensity].GetFloat(0), c.after.x) << c.name;
        // An exact comparison: the product must be taken before the division, in float, or the row
        // with 7 * 10 / 3 could differ in its last bit.
        EXPECT_EQ(r[PDBFydensity].GetFloat(0), c.after.y) << c.name;
        EXPECT_TRUE(msgs.Notices().empty()) << c.name << "\n" << msgs.Dump();
    }
}

TEST(DefaultDensity, FirstSelectedUsableHorizontalDensity)
{
    PContextState state;
    state.ClearRecords(&PDBFInfo, false);
    // Only records 2 and 3 hold a usable horizontal density; 300 is the answer while neither is
    // selected.
    const Densities stored[] = {{NAN, 200}, {0, 150}, {240, 120}, {96, NAN}};
    for (const Densities& d : stored)
        state.Display().NewRecord() = WithDensities(d);
    state.SelectNone();
    EXPECT_EQ(defaultDensity(state, PDBFxdensity), 300.0f);
    state.Select(0, true);
    state.Select(1, true);
    EXPECT_EQ(defaultDensity(state, PDBFxdensity), 300.0f);
    state.Select(3, true);
    EXPECT_EQ(defaultDensity(state, PDBFxdensity), 96.0f);
    // Record 2 is selected after 3 but comes before it, so display order decides, not order of
    // selection.
    state.Select(2, true);
    EXPECT_EQ(defaultDensity(state, PDBFxdensity), 240.0f);
}

// ---- the command ------------------------------------------------------------

class DensityCommandTest : public bvtest::CoreControllerTest {
protected:
    void SetUp() override
    {
        bvtest::CoreControllerTest::SetUp();
        OpenWithInfo("density", 3);
    }
    // Stores densities in catalog record i as its own change.
    void Store(int i, Densities d)
    {
        main->NewChange("store");
        DBRecord& r = main->ChangeRecord(i);
        // Written as given, with no NAN check as in WithDensities, so callers pass two real
        // numbers.
        r.SetField(PDBFxdensity, d.x);
        r.SetField(PDBFydensity, d.y);
        ASSERT_EQ(main->CompleteChange(), 1);
        main->SetUndoable(false);
    }
    Densities Of(int i)
    {
        const DBRecord& r = ctx()->Display()[i];
        // A field with no value reads as NAN, which Text turns into nan; comparing texts works
        // where comparing NAN with itself would fail.
        return {r[PDBFxdensity].GetNV() ? r[PDBFxdensity].GetFloat(0) : NAN,
                r[PDBFydensity].GetNV() ? r[PDBFydensity].GetFloat(0) : NAN};
    }
    // Runs setDensity(density) with its prompt answered by typed and
    // button; checks the prompt and that it offered offered.
    void SetDensityAnswering(float density, const char* offered, const char* typed,
                             int button = QB_ANSWER_OK)
    {
        gui->windows.answers = {button};
        gui->windows.texts = {typed};
        // If no prompt comes up, this marker stays and the offered check fails, instead of passing
        // on the text of an earlier prompt.
        gui->windows.offered = "(not asked)";
        setDensity(density);
        EXPECT_EQ(gui->windows.Last(), "AskLine(Density," + std::string(offered) + ")");
        EXPECT_EQ(gui->windows.prompt, "Enter output print density (pixels per inch)");
        EXPECT_EQ(gui->windows.offered, offered);
    }
    int Questions() const { return gui->windows.Count("AskLine"); }
    std::string Text(int i)
    {
        const Densities d = Of(i);
        return wxString::Format("%g/%g", d.x, d.y).ToStdString();
    }
};

TEST_F(DensityCommandTest, OneChangeUndoneAndRedoneWhole)
{
    // Record 0 keeps its 2:1 ratio, record 1 had no densities and gets 600 twice, record 2 is not
    // selected. One Undo must take back both records, down to the unset fields of record 1.
    Store(0, {300, 150});
    ctx()->Select(0, true);
    ctx()->Select(1, true);
    setDensity(600);
    EXPECT_EQ(Text(0), "600/300");
    EXPECT_EQ(Text(1), "600/600");
    EXPECT_EQ(Text(2), "nan/nan");
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Changed,2)");
    EXPECT_EQ(Label(gui->frame, ID_UNDO), "Undo Set Density\tCtrl-Z");
    EXPECT_EQ(info->Last(), "UpdateFields(-1)");
    EXPECT_EQ(gui->imager->Count("Redraw"), 1);
    EXPECT_FALSE(main->ChangePending());
    ASSERT_TRUE(main->Undo());
    EXPECT_EQ(Text(0), "300/150");
    EXPECT_EQ(Text(1), "nan/nan");
    ASSERT_TRUE(main->Redo());
    EXPECT_EQ(Text(0), "600/300");
    EXPECT_EQ(Text(1), "600/600");
}

TEST_F(DensityCommandTest, SameDensityAgainRecordsNothing)
{
    // 300 * 600 / 600 is 300 again, so neither field changes, and a run without changes must leave
    // the undo label as it was.
    Store(0, {600, 300});
    ctx()->Select(0, true);
    const std::string undo = Label(gui->frame, ID_UNDO);
    setDensity(600);
    EXPECT_EQ(Text(0), "600/300");
    EXPECT_EQ(gui->frame->Count("EchoAction"), 0);
    EXPECT_EQ(Label(gui->frame, ID_UNDO), undo);
    EXPECT_FALSE(main->ChangePending());
}

TEST_F(DensityCommandTest, NothingWithoutSelectionOrFields)
{
    const int asked = Questions();
    // -1 asks for the density, yet without a selection the prompt must not appear.
    setDensity(-1);
    EXPECT_EQ(gui->frame->Count("EchoAction"), 0);

    // Has a horizontal density but no vertical one: the command needs both and gives up before
    // asking, also when the density is given.
    DBFieldInfo noDensity;
    noDensity.Field("File", PDBFInfo.GetDetails(PDBFfile));
    noDensity.Field("XDensity", PDBFInfo.GetDetails(PDBFxdensity));
    ctx()->Clear(&noDensity);
    ctx()->Display().NewRecord().SetField(0, "a.jpg");
    ctx()->SelectAll();
    setDensity(-1);
    setDensity(600);
    EXPECT_EQ(Questions(), asked);
    EXPECT_EQ(gui->frame->Count("EchoAction"), 0);
    EXPECT_FALSE(main->ChangePending());
}

TEST_F(DensityCommandTest, PromptOffersTheFirstUsableDensity)
{
    ctx()->SelectAll();
    SetDensityAnswering(-1, "300.0", "72");
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Text(i), "72/72") << i;
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Changed,3)");

    Store(1, {0, 150});
    Store(2, {240, 120});
    // 0 asks just as -1 does. The offer comes from record 0, now 72. Record 1 holds a horizontal 0
    // and gets 480 twice; record 2 goes from 240/120 to 480/240.
    SetDensityAnswering(0, "72.0", "480");
    EXPECT_EQ(Text(1), "480/480");
    EXPECT_EQ(Text(2), "480/240");
    ctx()->Select(0, false);
    SetDensityAnswering(-1, "480.0", "480");
}

TEST_F(DensityCommandTest, BadOrEmptyAnswersChangeNothing)
{
    Store(0, {300, 150});
    ctx()->Select(0, true);
    // A bad text is reported, while an empty one, or Cancel even with a legal 600 typed, ends
    // without a message. The %s%n row checks that typed text is put in the message as it stands
    // and not used as a format.
    const struct {
        const char* typed;
        int button;
        const char* message;
    } cases[] = {
        {"abc", QB_ANSWER_OK, "Illegal value (abc) entered."},
        {"0", QB_ANSWER_OK, "Illegal value (0) entered."},
        {"-300", QB_ANSWER_OK, "Illegal value (-300) entered."},
        {"nan", QB_ANSWER_OK, "Illegal value (nan) entered."},
        {"1e999", QB_ANSWER_OK, "Illegal value (1e999) entered."},
        {"%s%n", QB_ANSWER_OK, "Illegal value (%s%n) entered."},
        {"", QB_ANSWER_OK, nullptr},
        {"600", QB_ANSWER_CANCEL, nullptr},
    };
    for (const auto& c : cases) {
        msgs.Clear();
        SetDensityAnswering(-1, "300.0", c.typed, c.button);
        EXPECT_EQ(Text(0), "300/150") << c.typed;
        EXPECT_EQ(gui->frame->Count("EchoAction"), 0) << c.typed;
        EXPECT_FALSE(main->ChangePending()) << c.typed;
        if (c.message)
            EXPECT_TRUE(msgs.Has(DMCinput, c.message)) << c.typed << "\n" << msgs.Dump();
        else
            EXPECT_TRUE(msgs.Notices().empty()) << c.typed << "\n" << msgs.Dump();
    }
}

} // namespace
