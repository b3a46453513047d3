#pragma once
// One record of pen input as the pen controllers and the pen system pass it
// on. Nothing reads it yet: pen input is not sent to the Sender.
namespace Receiver {

class PenData
{
public:
    PenData() = default;
    PenData(const PenData&) = default;
    PenData& operator=(const PenData&) = default;
    virtual ~PenData() = default;
};

} // namespace Receiver
