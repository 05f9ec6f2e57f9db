/*
 * Fills the package registry to TM_MAXPKG and checks that one more registration returns -1 and
 * that a conversion then reports TM_E_CODERR1; nothing here empties the registry again.
 */
#include <gtest/gtest.h>

#include "tmpack.h"

namespace {

void *noInit(TMstruct *) { return nullptr; }

TEST(TmRegistry, FullRegistryGivesCodeError)
{
    static const TMPackage other = {noInit, nullptr, nullptr};
    while (tmNumPkgs < TM_MAXPKG)
        ASSERT_GE(tmRegPkg(&other), 0);
    EXPECT_EQ(tmRegPkg(&other), -1);
    TMstruct *t = tmInit(TM_F_NOSTDERR, nullptr, 2.2);
    COLR px = {1, 2, 3, 128};
    TMBrightness b;
    EXPECT_EQ(tmCvColrs(t, &b, nullptr, &px, 1), TM_E_CODERR1);
    tmDone(t);
}

} // namespace
