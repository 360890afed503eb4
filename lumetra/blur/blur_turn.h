// Turning 16 x 16 blocks of 32-bit values: 16 rows of 16 positions become 16
// positions of 16 lanes, and back. Written with the compilers' vector extensions, so
// every clone of the loops that call it gets its own instruction set's shuffles; the bits
// only move, so every clone gives the same ones.
#pragma once

#include <cstdint>
#include <cstring>

namespace lumetra {

// Sixteen values of one type in one vector (an attribute on a template alias would
// be dropped; on a class template's member it holds).
template <typename E>
struct Vec16Of {
    typedef E type __attribute__((vector_size(16 * sizeof(E))));
};
template <typename E>
using Vec16 = typename Vec16Of<E>::type;

// Sixteen values from p, or to p, whatever p's alignment. Vectors go by reference:
// passed by value, their ABI would differ between the clones.
template <typename Vec>
inline void Load16(Vec& v, const void* p) {
    std::memcpy(&v, p, sizeof v);
}

template <typename Vec>
inline void Store16(void* p, const Vec& v) {
    std::memcpy(p, &v, sizeof v);
}

// After it, r[j][i] is what r[i][j] was: four rounds of zipping the first eight
// vectors with the last eight.
template <typename Vec>
inline void Turn16(Vec (&r)[16]) {
    for (int round = 0; round < 4; ++round) {
        Vec zipped[16];
        for (int j = 0; j < 8; ++j) {
            zipped[2 * j] = __builtin_shufflevector(r[j], r[j + 8], 0, 16, 1, 17, 2, 18, 3, 19, 4,
                                                    20, 5, 21, 6, 22, 7, 23);
            zipped[2 * j + 1] = __builtin_shufflevector(r[j], r[j + 8], 8, 24, 9, 25, 10, 26, 11,
                                                        27, 12, 28, 13, 29, 14, 30, 15, 31);
        }
        for (int j = 0; j < 16; ++j) r[j] = zipped[j];
    }
}

}  // namespace lumetra
