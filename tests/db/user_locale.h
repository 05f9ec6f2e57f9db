// Tests run under a user's locale taken as the programs take it at start-up:
// LC_ALL and LANG name it and PtakeUserLocale takes it. The "C" locale and
// the environment come back afterwards.
#ifndef BV_TEST_USER_LOCALE_H
#define BV_TEST_USER_LOCALE_H

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "system.h"

class UserLocaleTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        for (int k = 0; k < 2; k++) {
            const char* v = std::getenv(kVars[k]);
            had[k] = v != nullptr;
            saved[k] = v ? v : "";
            setenv(kVars[k], GetParam(), 1);
        }
        ASSERT_TRUE(PtakeUserLocale())
            << GetParam() << " is not installed: scripts/install-deps.sh generates it";
        const char* text = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_STREQ(text, GetParam());
        const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
        ASSERT_STREQ(numeric, "C");
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        for (int k = 0; k < 2; k++) {
            if (had[k])
                setenv(kVars[k], saved[k].c_str(), 1);
            else
                unsetenv(kVars[k]);
        }
    }

private:
    static constexpr const char* kVars[2] = {"LC_ALL", "LANG"};
    std::string saved[2];
    bool had[2] = {false, false};
};

#endif
