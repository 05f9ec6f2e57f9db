// A progress callback for the HDR tests that records each report and
// answers 0 at report number stopAt (from 1), 1 at every other.
#ifndef BV_TEST_HDR_PROGRESS_H
#define BV_TEST_HDR_PROGRESS_H

#include <string>
#include <vector>

namespace hdrtest {

struct ProgressLog {
    static std::vector<int>& percents()
    {
        static std::vector<int> v;
        return v;
    }
    static std::vector<std::string>& messages()
    {
        static std::vector<std::string> v;
        return v;
    }
    static inline int stopAt = -1;
    static void Reset(int stop)
    {
        percents().clear();
        messages().clear();
        stopAt = stop;
    }
    static int Record(const char* message, int percent)
    {
        percents().push_back(percent);
        if (message)
            messages().push_back(message);
        return int(percents().size()) != stopAt;
    }
    static int Calls() { return int(percents().size()); }
    static bool Saw(const char* message)
    {
        for (const std::string& m : messages())
            if (m == message)
                return true;
        return false;
    }
};

} // namespace hdrtest

#endif
