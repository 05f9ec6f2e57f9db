// Radix-2 discrete Fourier transform, in place and unscaled, of several
// sequences side by side, for convolutions over whole pictures.
//
// Forward: A[k] = sum over j of a[j] exp(-2 pi i jk / n); the inverse takes
// exp(+2 pi i jk / n) and leaves its factor 1/n to the caller, who may fold
// it into another.
#ifndef BV_PFOURIER_H
#define BV_PFOURIER_H

#include <complex>
#include <cstddef>
#include <vector>

typedef std::complex<double> Complex;

// a * b written out: std::complex's product checks for NaN at every call.
inline Complex complexProduct(const Complex& a, const Complex& b)
{
    return Complex(a.real() * b.real() - a.imag() * b.imag(),
                   a.real() * b.imag() + a.imag() * b.real());
}

class Fourier {
public:
    // n: a power of two (1 included).
    explicit Fourier(int n);
    // Transforms width sequences of n values side by side (value i of
    // sequence x at a[i * width + x]), so that a grid's columns go in one
    // pass along its rows. Returns the butterflies spent: n/2 log2(n) width.
    long long Transform(Complex* a, ptrdiff_t width, bool inverse) const;

private:
    int n, bits;
    std::vector<int> reversed;
    std::vector<Complex> roots; // exp(-2 pi i k / n), k < n/2
};

#endif
