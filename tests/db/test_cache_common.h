// Message capture for the database tests: every message is kept and the
// facility does not act on it (no output, no exit, no abort).
#ifndef BV_TEST_CACHE_COMMON_H
#define BV_TEST_CACHE_COMMON_H

#include <string>
#include <utility>
#include <vector>

#include "dmessage.h"

namespace captured {

inline std::vector<std::pair<int, std::string>>& messages()
{
    static std::vector<std::pair<int, std::string>> all;
    return all;
}

inline int record(int cls, const char* msg, const char*, int)
{
    messages().emplace_back(cls, msg);
    return DMFkeep | DMFlog | DMFstderr | DMFalert | DMFexit | DMFabort;
}

inline bool said(int cls, const std::string& text)
{
    for (const auto& m : messages())
        if (m.first == cls && m.second == text)
            return true;
    return false;
}

inline void start()
{
    messages().clear();
    dmessage_call = record;
}

inline void stop()
{
    dmessage_call = nullptr;
}

} // namespace captured

#endif
