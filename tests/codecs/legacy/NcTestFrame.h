#pragma once
// A canary frame for NC decoder tests, and the list of the core's back ends.
#include "CanaryFrame.h"

#include "codecs/legacy/NcBaseDecoder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NcTestFrame : public CanaryFrame
{
public:
    using CanaryFrame::CanaryFrame;

    // Parses the payload and decodes it into the rectangle; -2 when the
    // payload's header is refused.
    int decode(NcBaseDecoder& decoder, const std::vector<uint8_t>& payload);

    // The core's back ends this build has, by name ("portable", "sse2").
    static std::vector<std::string> backends();
    static std::unique_ptr<NcBaseDecoder> makeDecoder(const std::string& backend);
};
