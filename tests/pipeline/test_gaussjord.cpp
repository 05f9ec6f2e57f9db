/*
 * Checks the linear solver on small systems with known answers, on systems it must refuse, and in
 * float as well as double.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gaussjord.h"

TEST(GaussJordan, SolvesSystemsThatNeedRowSwaps)
{
    // Matrices are stored row by row. In the second case the equations are y = 3 and x = 5, so
    // elimination cannot begin without swapping the rows.
    struct Case {
        const char* name;
        int n;
        double A[9], b[3], x[3];
    } cases[] = {
        {"one", 1, {4}, {2}, {0.5}},
        {"zero first pivot", 2, {0, 1, 1, 0}, {3, 5}, {5, 3}},
        {"three", 3, {2, 1, -1, -3, -1, 2, -2, 1, 2}, {8, -11, -3}, {2, 3, -1}},
    };
    for (const Case& c : cases) {
        double x[3] = {0, 0, 0};
        ASSERT_TRUE(GJsolveLinearEq(c.n, c.A, c.b, x)) << c.name;
        for (int i = 0; i < c.n; i++)
            EXPECT_NEAR(x[i], c.x[i], 1e-12) << c.name << " x" << i;
    }
}

TEST(GaussJordan, RefusesSingularAndEmptySystemsLeavingTheResult)
{
    // The second equation is twice the first, so no single solution exists.
    const double A[4] = {1, 2, 2, 4}, b[2] = {1, 2};
    double x[2] = {7, 7};
    EXPECT_FALSE(GJsolveLinearEq(2, A, b, x));
    EXPECT_FALSE(GJsolveLinearEq(0, A, b, x));
    EXPECT_FALSE(GJsolveLinearEq(-1, A, b, x));
    // The refused calls must leave the caller's values in place.
    EXPECT_EQ(x[0], 7);
    EXPECT_EQ(x[1], 7);
}

TEST(GaussJordan, WorksInSinglePrecisionAndGivesAbsoluteValues)
{
    // The solution (2, 3) checks as 6 + 3 = 9 and 2 + 6 = 8.
    const float A[4] = {3, 1, 1, 2}, b[2] = {9, 8};
    float x[2];
    ASSERT_TRUE(GJsolveLinearEq(2, A, b, x));
    EXPECT_NEAR(x[0], 2.0f, 1e-6f);
    EXPECT_NEAR(x[1], 3.0f, 1e-6f);
    EXPECT_EQ(absval(-2.5), 2.5);
    EXPECT_EQ(absval(3), 3);
}
