#pragma once
// What the pen library's domain side is handed: pen data records.
#include "pen/PenData.h"

#include <memory>

namespace Pen {
namespace Receiver {

class IPenLibraryDomain
{
public:
    virtual ~IPenLibraryDomain() = default;

    virtual void handlePenInput(std::shared_ptr<::Receiver::PenData> data) = 0;
    virtual void handlePenDevice(std::shared_ptr<::Receiver::PenData> data) = 0;
};

} // namespace Receiver
} // namespace Pen
