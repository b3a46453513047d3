/*
 * Stores three numbers exactly as given, with no range check or conversion.
 */
#include "pen/SenderData.h"

namespace Pen {
namespace Receiver {

SenderData::SenderData(int32_t value1, int32_t value2, int32_t value3)
    : m_value1(value1), m_value2(value2), m_value3(value3)
{
}

SenderData::~SenderData() = default;

} // namespace Receiver
} // namespace Pen
