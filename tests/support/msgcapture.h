// Captures the library's messages while it lives: each one is recorded
// with its class, text and source, and whether it came from a thread other
// than the one that made the capture; none reaches standard error, a log,
// an alert box, exit or abort. The previous call-out comes back at the end.
#ifndef BV_TESTS_SUPPORT_MSGCAPTURE_H
#define BV_TESTS_SUPPORT_MSGCAPTURE_H

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dmessage.h"

namespace bvtest {

struct Message {
    int cls;
    std::string text;
    std::string file;
    int line;
    bool offThread; // said on another thread than the capture's
};

class MessageCapture {
public:
    MessageCapture() : saved_(dmessage_call)
    {
        list().clear();
        owner() = std::this_thread::get_id();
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
    // Messages said on other threads than the capture's.
    int OffThread() const
    {
        int n = 0;
        for (const Message& m : list())
            n += m.offThread;
        return n;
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
    static std::thread::id& owner()
    {
        static std::thread::id id;
        return id;
    }
    // Locked: a test may catch a message said where none should be.
    static int Hook(int cls, const char* msg, const char* file, int line)
    {
        static std::mutex lock;
        std::lock_guard<std::mutex> hold(lock);
        list().push_back({cls, msg ? msg : "", file ? file : "", line,
                          std::this_thread::get_id() != owner()});
        return DMFlog | DMFstderr | DMFalert | DMFexit | DMFabort;
    }
};

} // namespace bvtest

#endif
