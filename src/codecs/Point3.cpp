/*
 * Prints points as one bracketed line of text and computes the length of a three-component point,
 * so (3, 4, 0) gives 5.
 */
#include "codecs/Point3.h"

#include <cmath>

void Point2::print(FILE* file, const char* name) const
{
    if (name)
        std::fprintf(file, "%s = ", name);
    std::fprintf(file, "[%g %g];\n", x, y);
}

float Point3::norm() const
{
    return std::sqrt(x * x + y * y + z * z);
}

void Point3::print(FILE* file, const char* name) const
{
    if (name)
        std::fprintf(file, "%s = ", name);
    std::fprintf(file, "[%g %g %g];\n", x, y, z);
}
