#pragma once
// A canary frame for Fenra decoder tests: the core decodes into its
// rectangle through row pointers, as the wrapper hands them over.
#include "CanaryFrame.h"

#include "codecs/legacy/FenraCore.h"

#include <cstdint>
#include <vector>

class FenraTestFrame : public CanaryFrame
{
public:
    using CanaryFrame::CanaryFrame;

    // Decodes the payload (exactly its bytes, in a buffer of their own) into
    // the rectangle and returns the core's result.
    int decode(FenraCore& core, const std::vector<uint8_t>& payload);
};
