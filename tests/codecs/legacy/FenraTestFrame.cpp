#include "FenraTestFrame.h"

#include <algorithm>
#include <memory>

int FenraTestFrame::decode(FenraCore& core, const std::vector<uint8_t>& payload)
{
    std::vector<uint32_t*> rows;
    for (int i = 0; i < rectHeight(); ++i)
        rows.push_back(rectOrigin() + std::size_t(i) * std::size_t(frameWidth()));
    // A buffer of exactly the payload's size, so that ASan sees any read past
    // it.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[payload.size()]);
    std::copy(payload.begin(), payload.end(), bytes.get());
    const uint8_t* data = payload.empty() ? nullptr : bytes.get();
    return core.decode(rectWidth(), rectHeight(), data, payload.size(), rows.data());
}
