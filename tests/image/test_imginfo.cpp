// Image information record: defaults and parameter lines.
#include "pimage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Pins how the parameter text of an image information record is searched, read and edited: the
// text is a run of name=value lines, and the IIFparams flag says whether it counts at all.
// withParams() copies the defaults, writes the text and sets that flag; its strcpy has no bound,
// so the text must fit params. The tests then hold the Find, Get and Set calls to shared rules for
// names, lengths and the flag.
_ImgInfo withParams(const char* text)
{
    _ImgInfo info = defImgInfo;
    strcpy(info.params, text);
    info.flags |= IIFparams;
    return info;
}

TEST(ImgInfo, Defaults)
{
    _ImgInfo info = defImgInfo;
    EXPECT_EQ(info.flags, 0u);
    EXPECT_FLOAT_EQ(info.xdensity, 72.f);
    EXPECT_FLOAT_EQ(info.xangle, 45.f);
    EXPECT_FLOAT_EQ(info.stonits, 1.f);
    EXPECT_FLOAT_EQ(info.asa, 100.f);
    EXPECT_FLOAT_EQ(info.focallen, 50.f);
    EXPECT_EQ(info.quality, 100);
    EXPECT_EQ(info.orient, 1);
    EXPECT_STREQ(info.params, "");
}

TEST(ImgInfo, Find)
{
    // The third line has a space before its '=', so a search for JHtmo must not find it.
    _ImgInfo info = withParams("JCent=optimize\nJCscan=progressive\nJHtmo =x\n");
    const char* second = strchr(info.params, '\n') + 1;
    struct Case {
        const char* name;
        const char* want;
    } cases[] = {{"JCscan", second},     {"JCscan=", second}, {"JCscan=whatever", second},
                 {"JC", nullptr},        {"jcent", nullptr},  {"JCent", info.params},
                 {"JHtmo", nullptr},     {"", nullptr},       {"JC ent", nullptr},
                 {"JCscanner", nullptr}};
    // These are pointer comparisons: a hit must point at the start of its line inside params. The
    // name ends at '=', so "JCscan=whatever" finds the JCscan line, while the prefix "JC" and the
    // longer "JCscanner" find nothing.
    for (const Case& c : cases)
        EXPECT_EQ(FindImgInfoParam(&info, c.name), c.want) << c.name;
    EXPECT_EQ(FindImgInfoParam(nullptr, "JCent"), nullptr);
    // The text stays in place; clearing the flag alone must hide it.
    info.flags &= ~(uint64_t)IIFparams;
    EXPECT_EQ(FindImgInfoParam(&info, "JCent"), nullptr);
}

TEST(ImgInfo, GetValue)
{
    std::string longv(300, 'v');
    _ImgInfo info = withParams(("A=1\nB=" + longv + "\nC=last").c_str());
    char value[256];
    EXPECT_EQ(GetImgInfoParam(&info, "A", value), 1);
    EXPECT_STREQ(value, "1");
    // The call gets no buffer size, so callers need room for 256: the 300-character value is cut
    // to 255 plus the terminator, and the returned length is the cut one.
    EXPECT_EQ(GetImgInfoParam(&info, "B", value), 255);
    EXPECT_EQ(std::string(value), longv.substr(0, 255));
    EXPECT_EQ(GetImgInfoParam(&info, "C", value), 4);
    EXPECT_STREQ(value, "last");
    EXPECT_EQ(GetImgInfoParam(&info, "D", value), 0);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(GetImgInfoParam(&info, "A", nullptr), 0);
}

TEST(ImgInfo, SetValue)
{
    _ImgInfo info = defImgInfo;
    strcpy(info.params, "stale text");
    ASSERT_EQ(SetImgInfoParam(&info, "JHtmo", "reinhard"), 1);
    EXPECT_STREQ(info.params, "JHtmo=reinhard\n"); // bit was clear: emptied first
    EXPECT_TRUE(info.flags & IIFparams);
    ASSERT_EQ(SetImgInfoParam(&info, "JCent=", "yes"), 1);
    // Setting an existing name drops its line and appends the new one, which is why JCent comes
    // first below.
    ASSERT_EQ(SetImgInfoParam(&info, "JHtmo", "other"), 1);
    EXPECT_STREQ(info.params, "JCent=yes\nJHtmo=other\n");
    ASSERT_EQ(SetImgInfoParam(&info, "JCent", nullptr), 1);
    ASSERT_EQ(SetImgInfoParam(&info, "JHtmo", nullptr), 1);
    EXPECT_STREQ(info.params, "");
    EXPECT_FALSE(info.flags & IIFparams);

    _ImgInfo b = withParams("JHtmo=x\n");
    // A malformed name is refused before the text is touched, unlike the overlong value further
    // down.
    EXPECT_EQ(SetImgInfoParam(&b, "JH tmo", "y"), 0);
    EXPECT_STREQ(b.params, "JHtmo=x\n");
    EXPECT_EQ(SetImgInfoParam(&b, "", "y"), 0);
    EXPECT_EQ(SetImgInfoParam(&b, "=", "y"), 0);
    EXPECT_EQ(SetImgInfoParam(nullptr, "A", "y"), 0);
    std::string v257(257, 'x');
    EXPECT_EQ(SetImgInfoParam(&b, "JHtmo", v257.c_str()), 0);
    EXPECT_STREQ(b.params, ""); // the old line is gone
    EXPECT_EQ(SetImgInfoParam(&b, "V", "a\nb"), 1);
    EXPECT_STREQ(b.params, "V=a\n");
}

TEST(ImgInfo, SetStopsWhenFull)
{
    _ImgInfo info = defImgInfo;
    std::string v(250, 'x');
    int added = 0;
    for (int i = 0; i < 20; i++) {
        std::string name = "P" + std::to_string(i);
        if (SetImgInfoParam(&info, name.c_str(), v.c_str()))
            added++;
    }
    // Each line takes 2 + 1 + 250 + 1 = 254 characters, so eight fill 2032 and a ninth no longer
    // fits.
    EXPECT_EQ(added, 8);
    EXPECT_LT(strlen(info.params), sizeof info.params);
}

TEST(ImgInfo, UnterminatedParamsStayInside)
{
    _ImgInfo info = defImgInfo;
    // No terminator is left in the array, so the search has to stop at the array's size.
    memset(info.params, 'x', sizeof info.params);
    info.flags = IIFparams;
    EXPECT_EQ(FindImgInfoParam(&info, "x"), nullptr);
    char value[256];
    EXPECT_EQ(GetImgInfoParam(&info, "xx", value), 0);
}

} // namespace
