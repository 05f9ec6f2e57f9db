// Files the exchange layer writes through a temporary one: an exported or
// album picture, a web page and a copied file each end with the mode a
// file created in the plain way gets under the umask, so that others (a
// web server) read what the umask lets them, never the temporary file's
// private 0600.

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "pipeline/dispimg_util.h"
#include "safewrite.h"
#include "support/tempfile.h"

namespace {

// The process's umask for one scope.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : saved(umask(mask)) {}
    ~UmaskScope() { umask(saved); }

private:
    mode_t saved;
};

// The permission bits in octal, as ls -l would count them; "none" when
// the file is missing.
std::string ModeOf(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return "none";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(st.st_mode & 07777));
    return text;
}

bool WritePage(const char* path)
{
    FILE* f = std::fopen(path, "wb");
    return f && std::fputs("<html></html>\n", f) >= 0 && std::fclose(f) == 0;
}

bool WriteJpeg(const char* path)
{
    _ImgStruct im = dispt::MakeImage<uint8_t>(32, 24, &ICS_sRGB,
                                              [](int x, int y, int c) { return x * 7 + y * 3 + c; });
    const bool ok = dispt::WritePicture(IWInterfaceJPEG, path, im, 90);
    PfreeImage(&im);
    return ok;
}

TEST(SafeWrite, WrittenAndCopiedFilesTakeTheModeOfTheUmask)
{
    const struct {
        mode_t mask;
        const char* mode;
    } kMasks[] = {
        {022, "0644"},
        {027, "0640"},
        {002, "0664"},
        {077, "0600"},
    };
    const struct {
        const char* what;
        std::function<bool(const std::string& dest)> make;
    } kWriters[] = {
        {"web page", [](const std::string& dest) { return writeThroughTemp(dest, WritePage); }},
        {"picture", [](const std::string& dest) { return writeThroughTemp(dest, WriteJpeg); }},
    };
    bvtest::TempDir dir;
    const std::string source = dir.File("source.jpg");
    ASSERT_TRUE(WriteJpeg(source.c_str()));
    ASSERT_EQ(chmod(source.c_str(), 0600), 0) << "a copy takes no mode from its source";
    for (const auto& m : kMasks) {
        UmaskScope scope(m.mask);
        char tag[8];
        std::snprintf(tag, sizeof tag, "%04o", unsigned(m.mask));
        for (const auto& w : kWriters) {
            const std::string dest = dir.File(std::string(tag) + " " + w.what);
            ASSERT_TRUE(w.make(dest)) << w.what;
            EXPECT_EQ(ModeOf(dest), m.mode) << w.what << " under umask " << tag;
        }
        const std::string copy = dir.File(std::string(tag) + " copy.jpg");
        ASSERT_TRUE(copyThroughTemp(source, copy));
        EXPECT_EQ(ModeOf(copy), m.mode) << "copy under umask " << tag;
    }
}

} // namespace
