#pragma once
// The platform's pen state that the pen system is given when it is made;
// empty, since no pen device is read.
namespace Pen {
namespace Receiver {

class PenNativeData
{
public:
    PenNativeData() = default;
    PenNativeData(const PenNativeData&) = default;
    PenNativeData& operator=(const PenNativeData&) = default;
    virtual ~PenNativeData() = default;
};

} // namespace Receiver
} // namespace Pen
