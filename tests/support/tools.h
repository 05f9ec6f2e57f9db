// Running independent tools from tests. A missing tool fails the test by
// name and package, so a missing install step shows at once instead of
// as a skip that nobody reads.
#ifndef BV_TESTS_SUPPORT_TOOLS_H
#define BV_TESTS_SUPPORT_TOOLS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bvtest {

inline bool HaveTool(const char* name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Use as ASSERT_TRUE(RequireTool("djpeg", "libjpeg-turbo-progs")).
inline testing::AssertionResult RequireTool(const char* name, const char* package)
{
    if (HaveTool(name))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << name << " is missing: install the Debian package " << package
           << " (scripts/packages.txt)";
}

// Runs a tool with its arguments, without a shell. Its standard output goes
// to *out when given, its standard error to *err when given (else both are
// dropped). Returns the exit status, or -1 if it could not run or died.
inline int RunTool(const std::vector<std::string>& args, std::string* out = nullptr,
                   std::string* err = nullptr)
{
    char outPath[] = "/tmp/bvtoolXXXXXX";
    char errPath[] = "/tmp/bvtoolXXXXXX";
    int outFd = mkstemp(outPath);
    int errFd = mkstemp(errPath);
    if (outFd < 0 || errFd < 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = -1;
    if (rc == 0)
        waitpid(pid, &status, 0);
    close(outFd);
    close(errFd);
    auto slurp = [](const char* p, std::string* to) {
        if (to == nullptr)
            return;
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        *to = ss.str();
    };
    slurp(outPath, out);
    slurp(errPath, err);
    unlink(outPath);
    unlink(errPath);
    return rc == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The HDRI ImageMagick and one of its coders, which may come in a package
// of its own (EXR: libmagickcore-6.q16hdri-6-extra).
inline testing::AssertionResult RequireMagickCoder(const char* coder, const char* package)
{
    testing::AssertionResult tool = RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri");
    if (!tool)
        return tool;
    std::string list;
    RunTool({"convert-im6.q16hdri", "-list", "format"}, &list);
    std::stringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        std::stringstream words(line);
        std::string name, module, mode;
        words >> name >> module >> mode;
        if (name == coder || name == std::string(coder) + "*")
            if (mode.find('r') != std::string::npos)
                return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "ImageMagick has no " << coder << " coder: install the Debian package "
           << package << " (scripts/packages.txt)";
}

} // namespace bvtest

#endif
