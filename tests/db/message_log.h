// Test helper: collects the messages reported while it lives and keeps
// them off standard error (and from ending the test program).
#ifndef BV_TEST_MESSAGE_LOG_H
#define BV_TEST_MESSAGE_LOG_H

#include <string>
#include <utility>
#include <vector>

#include "dmessage.h"

// Puts its own hook into dmessage_call when constructed and the earlier one back when destroyed;
// in between, that hook appends the class and text of each message to one static list, which
// Count, Has, Size and Last read.
class MessageLog {
public:
    MessageLog()
    {
        saved = dmessage_call;
        entries().clear();
        dmessage_call = [](int cls, const char* msg, const char*, int) {
            entries().emplace_back(cls, msg);
            return DMFlog | DMFstderr | DMFalert | DMFexit | DMFabort;
        };
    }
    ~MessageLog() { dmessage_call = saved; }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    int Count(int cls) const
    {
        int n = 0;
        for (const auto& e : entries())
            n += e.first == cls;
        return n;
    }
    bool Has(int cls, const std::string& text) const
    {
        for (const auto& e : entries())
            if (e.first == cls && e.second == text)
                return true;
        return false;
    }
    size_t Size() const { return entries().size(); }
    std::string Last() const { return entries().empty() ? "" : entries().back().second; }

private:
    DMessageCallHook saved;
    // Static because the hook captures nothing and cannot reach a member. Instances alive together
    // therefore share the list, and constructing the second empties what the first had gathered.
    static std::vector<std::pair<int, std::string>>& entries()
    {
        static std::vector<std::pair<int, std::string>> list;
        return list;
    }
};

#endif
