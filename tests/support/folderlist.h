// The names in a folder that begin with a prefix: what a command left
// behind, for tests that check that nothing was.
#ifndef BV_TESTS_SUPPORT_FOLDERLIST_H
#define BV_TESTS_SUPPORT_FOLDERLIST_H

#include <dirent.h>

#include <string>
#include <vector>

namespace bvtest {

inline std::vector<std::string> FilesStarting(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0)
                found.push_back(e->d_name);
        closedir(d);
    }
    return found;
}

} // namespace bvtest

#endif
