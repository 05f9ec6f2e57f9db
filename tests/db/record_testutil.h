// Shared helpers of the record engine tests: captured messages.
#ifndef BV_RECORD_TESTUTIL_H
#define BV_RECORD_TESTUTIL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dmessage.h"

struct CapturedMessage {
    int cls;
    std::string text;
};

// Captures every message and carries out none of its actions, so that
// "assert" messages do not end the test program.
class MessageCapture {
public:
    MessageCapture()
    {
        messages().clear();
        dmessage_call = [](int cls, const char* msg, const char*, int) {
            messages().push_back({cls, msg});
            return 0xff;
        };
    }
    ~MessageCapture() { dmessage_call = nullptr; }

    static std::vector<CapturedMessage>& messages()
    {
        static std::vector<CapturedMessage> list;
        return list;
    }
    void Clear() { messages().clear(); }
    size_t Count() const { return messages().size(); }
    // True when some message of class cls holds text.
    bool Has(int cls, const std::string& text) const
    {
        for (const auto& m : messages())
            if (m.cls == cls && m.text.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string All() const
    {
        std::string s;
        for (const auto& m : messages())
            s += std::to_string(m.cls) + ":" + m.text + "\n";
        return s;
    }
};

#endif
