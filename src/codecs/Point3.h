#pragma once
// Small single-precision points of the matrix library: a three-component
// point (colour triples, rotation vectors) and a two-component point that
// exists for printing.
#include <cstdio>

struct Point2
{
    float x = 0.0f;
    float y = 0.0f;
    // "[%g %g];\n", preceded by "%s = " when name is given.
    void print(FILE* file, const char* name = nullptr) const;
};

struct Point3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Euclidean length.
    float norm() const;
    // "[%g %g %g];\n", preceded by "%s = " when name is given.
    void print(FILE* file, const char* name = nullptr) const;
};
