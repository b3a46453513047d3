/*
 * Creates the record through the registry template's create(), which is handed the new object; the
 * three values go unchanged to SenderData.
 */
#include "pen/PenSenderData.h"

namespace Receiver {

std::shared_ptr<PenSenderData> PenSenderData::create(int32_t value1, int32_t value2, int32_t value3)
{
    return Zindra::ZindraObjectT<PenSenderData>::create(new PenSenderData(value1, value2, value3));
}

PenSenderData::PenSenderData(int32_t value1, int32_t value2, int32_t value3)
    : SenderData(value1, value2, value3)
{
}

PenSenderData::~PenSenderData() = default;

} // namespace Receiver
