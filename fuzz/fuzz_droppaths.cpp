// fuzz-link: bv_gui_main
// A drop from another program: text/uri-list bytes read into paths and
// each path classified as the drop handles it, over a folder that holds
// every hostile kind of file: a FIFO, a socket, a link to a device, a link
// loop, a dangling link, odd bytes in names and a folder path too long to
// keep. Every path is taken inside that folder ("/fifo" names its FIFO).
//
// Input: the uri-list bytes as they arrive.
//
// Must hold: no crash, overflow or hang (nothing is opened: a FIFO would
// block); only regular files become catalogs, record files or images; a
// FIFO, socket or device is skipped; a folder is kept only when its path
// fits the recent folder setting.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dropfiles.h"
#include "fuzz_db_util.h"

namespace {

using fuzzutil::Check;

std::string gRoot;

void Touch(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Check(fd >= 0);
    close(fd);
}

void MakeSocket(const std::string& path)
{
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // Too long for a socket address: the test goes on without one.
    if (path.size() >= sizeof addr.sun_path)
        return;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    Check(s >= 0 && bind(s, (sockaddr*)&addr, sizeof addr) == 0);
    // The descriptor stays open for the run, so the socket stays live.
}

// A chain of 40-byte folder names, longer than the recent folder holds.
void MakeDeepFolder()
{
    std::string path = gRoot + "/deep";
    Check(mkdir(path.c_str(), 0755) == 0);
    while (path.size() <= DROP_FOLDER_MAX + 100) {
        path += "/" + std::string(40, 'd');
        Check(mkdir(path.c_str(), 0755) == 0);
    }
    Touch(path + "/in.jpg");
}

void Setup()
{
    gRoot = fuzzutil::ScratchDir("fuzzdrop");
    Check(mkfifo((gRoot + "/fifo").c_str(), 0644) == 0);
    Check(mkfifo((gRoot + "/pipe.jpg").c_str(), 0644) == 0);
    MakeSocket(gRoot + "/sock");
    Check(symlink("/dev/null", (gRoot + "/null.qvc").c_str()) == 0);
    Check(symlink("/dev/zero", (gRoot + "/zero.txt").c_str()) == 0);
    Check(symlink("loop", (gRoot + "/loop").c_str()) == 0);
    Check(symlink("nowhere", (gRoot + "/dangling.jpg").c_str()) == 0);
    Check(mkdir((gRoot + "/dir").c_str(), 0755) == 0);
    Check(mkdir((gRoot + "/dir.qvc").c_str(), 0755) == 0);
    Touch(gRoot + "/a.qvc");
    Touch(gRoot + "/b.TXT");
    Touch(gRoot + "/c.jpg");
    Touch(gRoot + "/sea side\xe9\n\".jpg");
    Check(symlink("c.jpg", (gRoot + "/link.jpg").c_str()) == 0);
    MakeDeepFolder();
}

void CheckKind(const std::string& path)
{
    const DropPathKind kind = ClassifyDroppedPath(path);
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    switch (kind) {
    case DROP_CATALOG:
    case DROP_RECORDS:
    case DROP_IMAGE:
        Check(exists && S_ISREG(st.st_mode));
        break;
    case DROP_FOLDER:
        Check(exists && S_ISDIR(st.st_mode) && path.size() <= DROP_FOLDER_MAX);
        break;
    case DROP_FOLDER_TOO_LONG:
        Check(exists && S_ISDIR(st.st_mode) && path.size() > DROP_FOLDER_MAX);
        break;
    case DROP_SKIPPED:
        Check(!exists || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)));
        break;
    }
    Check(DropTakesWhole(kind) == (kind != DROP_IMAGE && kind != DROP_SKIPPED));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (gRoot.empty())
        Setup();
    const std::vector<std::string> paths = UriListPaths((const char*)data, size);
    for (const std::string& p : paths) {
        Check(!p.empty() && p[0] == '/' && p.find('\0') == std::string::npos);
        CheckKind(gRoot + p);
    }
    return 0;
}
