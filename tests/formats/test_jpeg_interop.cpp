// Interoperability with independent tools: djpeg and ImageMagick read what
// we write; our reader estimates the quality of cjpeg's files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jh_testutil.h"
#include "jpeg_testutil.h"
#include "readjpeg.h"
#include "writejpeg.h"

extern char** environ;

namespace {

std::string temp_path(const char* suffix)
{
    std::string name = std::string("/tmp/bvjiXXXXXX") + suffix;
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int fd = mkstemps(buf.data(), static_cast<int>(std::strlen(suffix)));
    if (fd >= 0)
        close(fd);
    return buf.data();
}

// Runs argv with standard output into `out`; the exit status, or -1.
int run(const std::vector<std::string>& args, const std::string& out)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool have(const char* tool)
{
    std::string out = temp_path(".txt");
    int rc = run({"sh", "-c", std::string("command -v ") + tool}, out);
    remove(out.c_str());
    return rc == 0;
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Files {
    std::vector<std::string> paths;
    std::string make(const char* suffix)
    {
        paths.push_back(temp_path(suffix));
        return paths.back();
    }
    ~Files()
    {
        for (const std::string& p : paths)
            remove(p.c_str());
    }
};

std::string write_with(const _ImgColorSpace* cs, int w, int h, Files& files)
{
    std::vector<unsigned char> px8 = jt::gradient(w, h, 3);
    std::vector<float> pxf = jh::scene(w, h);
    _ImgWriteBuf wb;
    wb.xres = w;
    wb.yres = h;
    wb.pixaspect = 1;
    wb.csp = cs;
    wb.info = defImgInfo;
    bool hdr = cs->dtype == IDTfloat;
    wb.rowsize = hdr ? w * 12 : w * 3;
    wb.img = hdr ? reinterpret_cast<const uchar*>(pxf.data()) : px8.data();
    std::string path = files.make(".jpg");
    return JPEGwriteImage(path.c_str(), &wb) > 0 ? path : std::string();
}

TEST(JpegInterop, DjpegAndImageMagickReadOurFiles)
{
    if (!have("djpeg") || !have("identify"))
        GTEST_SKIP() << "djpeg or ImageMagick missing";
    Files files;
    for (const _ImgColorSpace* cs : {&ICS_sRGB, &ICS_RGB709}) {
        std::string jpg = write_with(cs, 40, 30, files);
        ASSERT_FALSE(jpg.empty());
        std::string ppm = files.make(".ppm");
        ASSERT_EQ(run({"djpeg", "-pnm", jpg}, ppm), 0);
        EXPECT_EQ(slurp(ppm).substr(0, 9), "P6\n40 30\n");
        std::string txt = files.make(".txt");
        ASSERT_EQ(run({"identify", "-format", "%m %wx%h", jpg}, txt), 0);
        EXPECT_EQ(slurp(txt), "JPEG 40x30");
    }
}

TEST(JpegInterop, RatioImageDecodesWithDjpeg)
{
    if (!have("djpeg"))
        GTEST_SKIP() << "djpeg missing";
    Files files;
    std::string jpg = write_with(&ICS_RGB709, 640, 480, files);
    ASSERT_FALSE(jpg.empty());
    std::string ratio = files.make(".jpg");
    spit(ratio, jh::ratio_stream(slurp(jpg)));
    std::string pgm = files.make(".pgm");
    ASSERT_EQ(run({"djpeg", "-pnm", ratio}, pgm), 0);
    // Quality 90 writes a full-resolution ratio image.
    EXPECT_EQ(slurp(pgm).substr(0, 11), "P5\n640 480\n");
}

TEST(JpegInterop, QualityOfCjpegFiles)
{
    if (!have("cjpeg"))
        GTEST_SKIP() << "cjpeg missing";
    Files files;
    std::string ppm = files.make(".ppm");
    std::vector<unsigned char> px = jt::gradient(32, 32, 3);
    spit(ppm, "P6\n32 32\n255\n" + std::string(px.begin(), px.end()));
    struct Case {
        int q, est;
    } cases[] = {{10, 10}, {50, 50}, {75, 74}, {90, 90}, {95, 97}, {100, 100}};
    for (const Case& c : cases) {
        std::string jpg = files.make(".jpg");
        ASSERT_EQ(run({"cjpeg", "-quality", std::to_string(c.q), ppm}, jpg), 0);
        _ImgReader* r = JRopen(jpg.c_str());
        ASSERT_NE(r, nullptr);
        _ImgInfo info;
        ASSERT_EQ(JRgetInfo(r, &info), 0);
        EXPECT_EQ(info.quality, c.est) << c.q;
        JRclose(r);
    }
}

} // namespace
