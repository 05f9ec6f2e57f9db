// The radix-2 transform against the sum that defines it, on sequences laid
// side by side as a grid's columns are.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "pfourier.h"

namespace {

// A[k] = sum over j of a[j] exp(-+2 pi i jk / n), term by term.
std::vector<Complex> DirectSum(const std::vector<Complex>& a, bool inverse)
{
    const size_t n = a.size();
    const double sign = inverse ? 1 : -1;
    std::vector<Complex> out(n);
    for (size_t k = 0; k < n; k++)
        for (size_t j = 0; j < n; j++)
            out[k] += a[j] * std::polar(1.0, sign * 2 * M_PI * double(j * k % n) / double(n));
    return out;
}

TEST(Fourier, MatchesTheDirectSum)
{
    std::mt19937 random(55);
    std::uniform_real_distribution<double> value(-100, 100);
    const struct {
        int n;
        int width;
        bool inverse;
    } cases[] = {
        {1, 1, false}, {2, 1, false}, {4, 3, false}, {8, 1, true},
        {16, 2, false}, {64, 5, true}, {256, 1, false}, {512, 2, true},
    };
    for (const auto& c : cases) {
        std::vector<Complex> grid(size_t(c.n) * c.width);
        for (Complex& v : grid)
            v = Complex(value(random), value(random));
        const std::vector<Complex> before = grid;
        const double tolerance = 1e-7 * c.n; // n terms of up to 150 each
        const Fourier f(c.n);
        const long long butterflies = f.Transform(grid.data(), c.width, c.inverse);
        EXPECT_EQ(butterflies, (long long)c.n / 2 * std::lround(std::log2(c.n)) * c.width) << c.n;
        for (int x = 0; x < c.width; x++) {
            std::vector<Complex> column(size_t(c.n));
            for (int i = 0; i < c.n; i++)
                column[size_t(i)] = before[size_t(i) * c.width + x];
            const std::vector<Complex> expect = DirectSum(column, c.inverse);
            for (int k = 0; k < c.n; k++)
                EXPECT_LT(std::abs(grid[size_t(k) * c.width + x] - expect[size_t(k)]), tolerance)
                    << "n " << c.n << " sequence " << x << " value " << k;
        }
    }
}

TEST(Fourier, InverseAfterForwardGivesNTimesTheInput)
{
    const int n = 32;
    std::vector<Complex> a(n);
    for (int i = 0; i < n; i++)
        a[size_t(i)] = Complex(i % 7 - 3, (i * i) % 5);
    std::vector<Complex> b = a;
    const Fourier f(n);
    f.Transform(b.data(), 1, false);
    f.Transform(b.data(), 1, true);
    for (int i = 0; i < n; i++)
        EXPECT_LT(std::abs(b[size_t(i)] - double(n) * a[size_t(i)]), 1e-9) << i;
}

TEST(Fourier, ImpulseAndConstant)
{
    // A unit impulse at 0 transforms to all ones; ones transform to n at 0.
    const int n = 16;
    std::vector<Complex> impulse(n), ones(n, Complex(1, 0));
    impulse[0] = 1;
    const Fourier f(n);
    f.Transform(impulse.data(), 1, false);
    f.Transform(ones.data(), 1, false);
    for (int k = 0; k < n; k++) {
        EXPECT_LT(std::abs(impulse[size_t(k)] - Complex(1, 0)), 1e-12) << k;
        EXPECT_LT(std::abs(ones[size_t(k)] - Complex(k == 0 ? n : 0, 0)), 1e-12) << k;
    }
}

} // namespace
