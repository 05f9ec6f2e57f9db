/*
 * Tabulates bit-reversed indices and roots of unity on construction, so that Transform need only
 * permute whole rows and then merge them in blocks of doubling length, one root serving a full
 * row.
 */
#include "pfourier.h"

#include <algorithm>
#include <cmath>

Fourier::Fourier(int size) : n(size), bits(0), reversed(size_t(size)), roots(size_t(size / 2))
{
    while ((1 << bits) < n)
        bits++;
    for (int i = 0; i < n; i++) {
        int r = 0;
        for (int b = 0; b < bits; b++)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        reversed[size_t(i)] = r;
    }
    for (int k = 0; k < n / 2; k++)
        roots[size_t(k)] = std::polar(1.0, -2 * M_PI * k / n);
}

static void butterfly(Complex* top, Complex* bottom, ptrdiff_t width, const Complex& root)
{
    for (ptrdiff_t x = 0; x < width; x++) {
        const Complex t = complexProduct(bottom[x], root);
        bottom[x] = top[x] - t;
        top[x] += t;
    }
}

long long Fourier::Transform(Complex* a, ptrdiff_t width, bool inverse) const
{
    // Reversal is its own inverse, so the test swaps each pair once; with n = 8, rows 1 and 4
    // trade places.
    for (int i = 0; i < n; i++)
        if (i < reversed[size_t(i)])
            std::swap_ranges(a + i * width, a + (i + 1) * width, a + reversed[size_t(i)] * width);
    for (int len = 2; len <= n; len *= 2)
        for (int i = 0; i < n; i += len)
            for (int j = 0; j < len / 2; j++) {
                // A block of length len needs every (n / len)th entry of the table made for n.
                const Complex r = roots[size_t(j * (n / len))];
                butterfly(a + (i + j) * width, a + (i + j + len / 2) * width, width, inverse ? std::conj(r) : r);
            }
    return (long long)n / 2 * bits * width;
}
