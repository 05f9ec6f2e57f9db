// Captures the library's messages while it lives: each one is recorded
// with its class, text and source, and none reaches standard error, a log,
// an alert box, exit or abort. The previous call-out comes back at the end.
#ifndef BV_TESTS_SUPPORT_MSGCAPTURE_H
#define BV_TESTS_SUPPORT_MSGCAPTURE_H

#include <string>
#include <vector>

#include "dmessage.h"

namespace bvtest {

struct Message {
    int cls;
    std::string text;
    std::string file;
    int line;
};

class MessageCapture {
public:
    MessageCapture() : saved_(dmessage_call)
    {
        list().clear();
        dmessage_call = Hook;
    }
    ~MessageCapture() { dmessage_call = saved_; }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    const std::vector<Message>& All() const { return list(); }
    void Clear() { list().clear(); }
    size_t Size() const { return list().size(); }
    int Count(int cls) const
    {
        int n = 0;
        for (const Message& m : list())
            n += m.cls == cls;
        return n;
    }
    int Count(int cls, const std::string& text) const
    {
        int n = 0;
        for (const Message& m : list())
            n += m.cls == cls && m.text == text;
        return n;
    }
    bool Has(const std::string& text) const
    {
        for (const Message& m : list())
            if (m.text == text)
                return true;
        return false;
    }
    bool Has(int cls, const std::string& text) const
    {
        for (const Message& m : list())
            if (m.cls == cls && m.text == text)
                return true;
        return false;
    }
    // True when some message of class cls holds part anywhere in its text.
    bool Contains(int cls, const std::string& part) const
    {
        for (const Message& m : list())
            if (m.cls == cls && m.text.find(part) != std::string::npos)
                return true;
        return false;
    }
    // Messages other than traces.
    std::vector<Message> Notices() const
    {
        std::vector<Message> out;
        for (const Message& m : list())
            if (m.cls != DMCtrace)
                out.push_back(m);
        return out;
    }
    std::string Last() const { return list().empty() ? "" : list().back().text; }
    // The texts joined by newlines, for a readable failure.
    std::string Dump() const
    {
        std::string s;
        for (const Message& m : list())
            s += std::string(dmessage_class_name[m.cls]) + ": " + m.text + "\n";
        return s;
    }

private:
    DMessageCallHook saved_;
    static std::vector<Message>& list()
    {
        static std::vector<Message> v;
        return v;
    }
    static int Hook(int cls, const char* msg, const char* file, int line)
    {
        list().push_back({cls, msg ? msg : "", file ? file : "", line});
        return DMFlog | DMFstderr | DMFalert | DMFexit | DMFabort;
    }
};

} // namespace bvtest

#endif
