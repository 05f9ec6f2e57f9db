// The exact bytes the router leaves in the log file and the log window for
// a fixed run of messages, with each line's time of day masked and checked
// on its own: the lines must not change when the routing gets faster.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include <wx/datetime.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include "dmessage.h"
#include "logmessage.h"
#include "logwindow.h"
#include "support/dialogdoubles.h"
#include "support/guidoubles.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

using bvtest::ReadFile;

// Read from the clock the log's stamps come from: time() reads a coarse
// clock that lags it by a few milliseconds, so a line stamped just after a
// second began could seem later than a time() read after it.
std::string TimeOfDay()
{
    char stamp[64];
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm tm;
    strftime(stamp, sizeof stamp, "%X", localtime_r(&now.tv_sec, &tm));
    return stamp;
}

struct Message {
    DMsgClass cls;
    std::string text;
    const char* file;
    unsigned line;
};

std::vector<Message> FixedRun()
{
    const std::string longText(1500, 'x');
    return {
        {DMCinfo, "catalog opened", "/src/app/main.cpp", 12},
        {DMCwarning, "Cannot read the exposure time of '/photos/img_0042.jpg'", "exif.cpp", 300},
        {DMCdata, "bad value", nullptr, 0},
        {DMCsystem, "no disk", "z.cpp", 5},
        {DMCtrace, "never logged", "t.cpp", 6},
        {DMCinfo, "100% done %s %n %%", nullptr, 0},
        {DMCwarning, "Caf\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac \xe2\x88\x82", "dir\\win.cpp", 7},
        {DMCinput, "two\nlines\tand a tab", "in.cpp", 8},
        {DMCinfo, "", nullptr, 0},
        {DMCresource, longText, "long.cpp", 9},
        {DMCparameter, "parameter out of range", "p.cpp", 10},
        {DMCmemory, "out of memory", "m.cpp", 11},
        {DMCwarning, "last", nullptr, 0},
    };
}

const char kPinnedLines[] =
    "TT:TT:TT: main.cpp@12>info: catalog opened\n"
    "TT:TT:TT: Warning: exif.cpp@300>warning: Cannot read the exposure time of "
    "'/photos/img_0042.jpg'\n"
    "TT:TT:TT: Error: data: bad value\n"
    "TT:TT:TT: Error: z.cpp@5>system: no disk\n"
    "TT:TT:TT: info: 100% done %s %n %%\n"
    "TT:TT:TT: Warning: win.cpp@7>warning: Caf\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac \xe2\x88\x82\n"
    "TT:TT:TT: Error: in.cpp@8>input: two\nlines\tand a tab\n"
    "TT:TT:TT: info: (missing message)\n"
    "TT:TT:TT: Error: long.cpp@9>resource: LONG\n"
    "TT:TT:TT: Error: p.cpp@10>parameter: parameter out of range\n"
    "TT:TT:TT: Error: m.cpp@11>memory: out of memory\n"
    "TT:TT:TT: Warning: warning: last\n";

std::string Pinned()
{
    return std::regex_replace(kPinnedLines, std::regex("LONG"), std::string(1500, 'x'));
}

// Replaces each line's time of day by TT:TT:TT, keeping the stamps found.
std::string MaskStamps(const std::string& text, std::vector<std::string>* stamps)
{
    const std::regex stamp("(^|\n)([0-9]{2}:[0-9]{2}:[0-9]{2}): ");
    std::string out;
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), stamp), end; it != end; ++it) {
        out.append(last, (*it)[2].first);
        out += "TT:TT:TT";
        stamps->push_back((*it)[2].str());
        last = (*it)[2].second;
    }
    out.append(last, text.cend());
    return out;
}

wxFrame* LogFrame(BvMessager* router)
{
    BvLogWindow* window = dynamic_cast<BvLogWindow*>(router->log_window());
    return window ? window->GetFrame() : nullptr;
}

wxTextCtrl* WindowControl(BvMessager* router)
{
    for (wxWindow* w : LogFrame(router)->GetChildren())
        if (wxTextCtrl* text = wxDynamicCast(w, wxTextCtrl))
            return text;
    return nullptr;
}

std::string WindowText(BvMessager* router)
{
    wxTextCtrl* text = WindowControl(router);
    return text ? std::string(text->GetValue().utf8_str().data()) : "";
}

class LogPinTest : public bvtest::WxTest {
protected:
    void SetUp() override
    {
        bvtest::WxTest::SetUp();
        dmessage_call = Log;
        dmessage_alert = [](const char*) { return 1; };
        for (int& flags : dmessage_class_flags)
            flags &= ~(DMFstderr | DMFexit);
        dialogs = new bvtest::DialogDoubles;
        router = new BvMessager;
    }
    void TearDown() override
    {
        delete router;
        delete dialogs;
        bvtest::WxTest::TearDown();
    }
    void Route(const std::vector<Message>& run)
    {
        for (const Message& m : run)
            dmessage(m.cls, m.text.c_str(), m.file, m.line);
    }
    // Each stamp is the time of day of a moment within the run.
    void ExpectStampsWithin(const std::vector<std::string>& stamps)
    {
        for (const std::string& s : stamps) {
            if (before > after) // past midnight
                continue;
            EXPECT_GE(s, before);
            EXPECT_LE(s, after);
        }
    }

    bvtest::TempDir dir;
    bvtest::DialogDoubles* dialogs = nullptr;
    BvMessager* router = nullptr;
    std::string before, after;
};

TEST_F(LogPinTest, FileAndHiddenWindowHoldThePinnedLines)
{
    bvtest::GuiDoubles gui;
    bvtest::DialogDoubles shownDialogs;
    const std::string path = dir.File("pin.log");
    ASSERT_TRUE(router->Setup(path, false));
    before = TimeOfDay();
    Route(FixedRun());
    after = TimeOfDay();
    std::vector<std::string> fileStamps, windowStamps;
    EXPECT_EQ(MaskStamps(ReadFile(path), &fileStamps), Pinned());
    EXPECT_EQ(fileStamps.size(), 12u);
    ExpectStampsWithin(fileStamps);
    EXPECT_EQ(MaskStamps(WindowText(router), &windowStamps), Pinned());
    EXPECT_EQ(windowStamps, fileStamps);
}

// Lines logged while the window is hidden, shown, and hidden again all
// reach it, in order, and each reaches the file before the call returns.
TEST_F(LogPinTest, ShownAndHiddenWindowGetsEveryLine)
{
    const std::string path = dir.File("shown.log");
    ASSERT_TRUE(router->Setup(path, false));
    before = TimeOfDay();
    std::string expected;
    for (int i = 0; i < 30; i++) {
        if (i == 10)
            router->log_window()->Show(true);
        if (i == 20)
            LogFrame(router)->Close();
        const std::string text = "step " + std::to_string(i);
        dmessage(DMCwarning, text.c_str(), "s.cpp", (unsigned)i);
        expected += "TT:TT:TT: Warning: s.cpp@" + std::to_string(i) + ">warning: " + text + "\n";
        std::vector<std::string> stamps;
        ASSERT_EQ(MaskStamps(ReadFile(path), &stamps), expected) << i;
    }
    after = TimeOfDay();
    bvtest::Yield();
    std::vector<std::string> stamps;
    EXPECT_EQ(MaskStamps(WindowText(router), &stamps), expected);
    ExpectStampsWithin(stamps);
    router->log_window()->Show(true);
    bvtest::Yield();
    EXPECT_EQ(MaskStamps(WindowText(router), &stamps), expected);
}

// The time of day is formatted once a second, but a new stamp format or
// time locale takes effect at the next line.
TEST_F(LogPinTest, StampFollowsItsFormat)
{
    const std::string path = dir.File("stamp.log");
    ASSERT_TRUE(router->Setup(path, false));
    const wxString saved = wxLog::GetTimestamp();
    dmessage(DMCinfo, "one", nullptr, 0);
    wxLog::SetTimestamp("<%Y>");
    dmessage(DMCinfo, "two", nullptr, 0);
    wxLog::SetTimestamp("");
    dmessage(DMCinfo, "three", nullptr, 0);
    wxLog::SetTimestamp(saved);
    dmessage(DMCinfo, "four", nullptr, 0);
    const std::string year = std::to_string(wxDateTime::Now().GetYear());
    const std::regex lines("[0-9]{2}:[0-9]{2}:[0-9]{2}: info: one\n<" + year +
                           ">: info: two\ninfo: three\n[0-9]{2}:[0-9]{2}:[0-9]{2}: info: four\n");
    EXPECT_TRUE(std::regex_match(ReadFile(path), lines)) << ReadFile(path);
}

// A window opened after many lines shows the last of them, as it did
// when it was open all along.
TEST_F(LogPinTest, OpenedWindowShowsTheLastLines)
{
    ASSERT_TRUE(router->Setup(dir.File("many.log"), false));
    for (int i = 0; i < 300; i++)
        dmessage(DMCinfo, ("line " + std::to_string(i)).c_str(), nullptr, 0);
    router->log_window()->Show(true);
    bvtest::Yield(20);
    wxTextCtrl* text = WindowControl(router);
    ASSERT_NE(text, nullptr);
    const int range = text->GetScrollRange(wxVERTICAL);
    EXPECT_GT(range, text->GetScrollThumb(wxVERTICAL));
    EXPECT_EQ(text->GetScrollPos(wxVERTICAL) + text->GetScrollThumb(wxVERTICAL), range);
    bvtest::SaveScreenshot(LogFrame(router), "log_window_many");
}

} // namespace
