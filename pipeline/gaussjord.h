// Gauss-Jordan solution of small dense linear systems.
#ifndef BV_GAUSSJORD_H
#define BV_GAUSSJORD_H

#include <algorithm>
#include <utility>
#include <vector>

template <class T> inline T absval(T x) { return x < T(0) ? -x : x; }

// Solves A x = b for x, with A an n by n matrix in rows (A[r * n + c]).
// Partial pivoting: each column's pivot is the first row of largest
// magnitude. Returns false for n <= 0 or a zero (singular) pivot; x is
// then unchanged.
template <class T> bool GJsolveLinearEq(int n, const T* A, const T* b, T* x)
{
    if (n <= 0)
        return false;
    const size_t w = size_t(n) + 1;
    std::vector<T> m(size_t(n) * w);
    for (int r = 0; r < n; r++) {
        for (int c = 0; c < n; c++)
            m[r * w + c] = A[size_t(r) * n + c];
        m[r * w + n] = b[r];
    }
    for (int i = 0; i < n; i++) {
        int piv = i;
        for (int j = i + 1; j < n; j++)
            if (absval(m[j * w + i]) > absval(m[piv * w + i]))
                piv = j;
        const T p = m[piv * w + i];
        if (p == T(0))
            return false;
        if (piv != i)
            for (size_t c = 0; c < w; c++)
                std::swap(m[i * w + c], m[piv * w + c]);
        for (size_t c = 0; c < w; c++)
            m[i * w + c] /= p;
        for (int r = 0; r < n; r++) {
            const T f = m[r * w + i];
            if (r == i || f == T(0))
                continue;
            for (size_t c = 0; c < w; c++)
                m[r * w + c] -= f * m[i * w + c];
        }
    }
    for (int j = 0; j < n; j++)
        x[j] = m[j * w + n];
    return true;
}

// Least-squares solution of A x = b, A m rows by n columns (A[r * n + c]):
// A x = b itself when m = n, else the normal equations (AᵀA) x = Aᵀb.
// AtA (n by n) and Atb (n), when not null, receive the system solved.
// Returns false for n < 1, m < n or a singular system.
template <class T>
bool GJsolveLeastSq(int n, int m, const T* A, const T* b, T* x, T* AtA = nullptr,
                    T* Atb = nullptr)
{
    if (n < 1 || m < n)
        return false;
    std::vector<T> ownAtA, ownAtb;
    if (!AtA) {
        ownAtA.resize(size_t(n) * n);
        AtA = ownAtA.data();
    }
    if (!Atb) {
        ownAtb.resize(size_t(n));
        Atb = ownAtb.data();
    }
    if (m == n) {
        std::copy(A, A + size_t(n) * n, AtA);
        std::copy(b, b + n, Atb);
        return GJsolveLinearEq(n, AtA, Atb, x);
    }
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            T s = T(0);
            for (int r = 0; r < m; r++)
                s += A[size_t(r) * n + i] * A[size_t(r) * n + j];
            AtA[size_t(i) * n + j] = s;
        }
        T s = T(0);
        for (int r = 0; r < m; r++)
            s += A[size_t(r) * n + i] * b[r];
        Atb[i] = s;
    }
    return GJsolveLinearEq(n, AtA, Atb, x);
}

#endif
