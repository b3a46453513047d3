#pragma once
// The slice geometry of one sliced stream: the latest trailer of every slice
// index. Shared between the sliced source adapter, which replaces the
// records, and the frame reassembler, which reads them; both under the
// pipeline's geometry lock.
#include "video/SliceTrailer.h"

#include <cstdint>
#include <memory>
#include <vector>

struct SliceGeometry
{
    explicit SliceGeometry(int32_t sliceCount) : m_sliceCount(sliceCount), m_slices(size_t(sliceCount)) {}

    int32_t m_sliceCount;
    std::vector<SliceTrailerPtr> m_slices;
};

using SliceGeometryPtr = std::shared_ptr<SliceGeometry>;
