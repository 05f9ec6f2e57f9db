// Captures library messages in tests so that no class exits or aborts.
#ifndef BV_TEST_MSGCAPTURE_H
#define BV_TEST_MSGCAPTURE_H

#include "dmessage.h"

#include <string>
#include <vector>

// While a MsgCapture lives, its hook replaces dmessage_call and appends each message's class and
// text to a log; the destructor puts the earlier hook back. The log is a function-local static
// because the hook is a plain function without an object, so instances share it and constructing
// another empties it. Nested captures must end in reverse order, or a stale hook is restored.
struct CapturedMsg {
    int cls;
    std::string text;
};

class MsgCapture {
public:
    MsgCapture()
    {
        log().clear();
        old_ = dmessage_call;
        dmessage_call = hook;
    }
    ~MsgCapture() { dmessage_call = old_; }
    const std::vector<CapturedMsg>& msgs() const { return log(); }
    void clear() { log().clear(); }
    // Messages other than traces.
    std::vector<CapturedMsg> notices() const
    {
        std::vector<CapturedMsg> out;
        for (const auto& m : log())
            if (m.cls != DMCtrace)
                out.push_back(m);
        return out;
    }
    bool has(const std::string& text) const
    {
        for (const auto& m : log())
            if (m.text == text)
                return true;
        return false;
    }

private:
    static std::vector<CapturedMsg>& log()
    {
        static std::vector<CapturedMsg> v;
        return v;
    }
    static int hook(int cls, const char* msg, const char*, int)
    {
        log().push_back({cls, msg});
        return DMFkeep | DMFlog | DMFstderr | DMFalert | DMFexit | DMFabort;
    }
    DMessageCallHook old_;
};

#endif
