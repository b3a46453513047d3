#pragma once
// Compressed clips as the decoder task receives them: the access units of a
// clip file, one "Video" media per unit, and a source task that pushes them
// into a media graph. Shared by the codecs tests and the decoder benchmark.
#include "muvra/TaskSource.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Muvra {
class Media;
}

namespace ClipKit {

using Bytes = std::vector<uint8_t>;

// The access units of the clip file at path, in stream order, as the
// demuxer splits them; empty when the file cannot be read.
std::vector<Bytes> readAccessUnits(const std::string& path);
// A "Video" media holding bytes in buffer 0 (its creator's usage).
Muvra::Media* newVideo(const Bytes& bytes, int64_t timestamp = 0);

// Pushes every unit once per graph run on "out"/"video", one per production,
// time-stamped with its index. The units must outlive the runs.
class ClipSource : public Muvra::TaskSource
{
public:
    ClipSource(const std::string& name, const std::vector<Bytes>* units);
    void commence() override;
    void conclude() override {}
    bool produce(ThreadContext* context) override;

private:
    const std::vector<Bytes>* m_units;
    std::size_t m_next = 0;
};

} // namespace ClipKit
