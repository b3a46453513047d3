#pragma once
// Three values for the Sender's pen side, kept as they were constructed.
#include <cstdint>

namespace Pen {
namespace Receiver {

class SenderData
{
public:
    SenderData(int32_t value1, int32_t value2, int32_t value3);
    SenderData(const SenderData&) = default;
    SenderData& operator=(const SenderData&) = default;
    virtual ~SenderData();

    int32_t getValue1() const { return m_value1; }
    int32_t getValue2() const { return m_value2; }
    int32_t getValue3() const { return m_value3; }
    void setValue1(int32_t value) { m_value1 = value; }
    void setValue2(int32_t value) { m_value2 = value; }
    void setValue3(int32_t value) { m_value3 = value; }

private:
    int32_t m_value1;
    int32_t m_value2;
    int32_t m_value3;
};

} // namespace Receiver
} // namespace Pen
