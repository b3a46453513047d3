#pragma once
// The size of the Sender's display as the Sender last announced it: the
// display properties read at connect, reconnect or on request, and each
// resolution change the Sender reports. What the receiver builds from the
// Sender's video (frames joined from slices) is bounded by it. Any thread.
#include <atomic>
#include <cstdint>

namespace Receiver {

class SenderDisplaySize
{
public:
    // A size that is not positive on both sides is no announcement and is
    // ignored.
    void set(int width, int height);
    // Whether a frame of that size fits the announced display; before any
    // announcement every size does.
    bool contains(int64_t width, int64_t height) const;
    // 0 x 0 before any announcement.
    int width() const;
    int height() const;

private:
    // Width in the high half, height in the low half, read and written whole.
    std::atomic<uint64_t> m_size{0};
};

} // namespace Receiver
