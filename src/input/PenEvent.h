#pragma once
// One pen event of a view: its kind and the pen data it carries.
#include <memory>

namespace Receiver {

class PenData;

class PenEvent
{
public:
    PenEvent(int kind, std::shared_ptr<PenData> data) : m_kind(kind), m_data(std::move(data)) {}
    virtual ~PenEvent() = default;
    virtual int kind() const { return m_kind; }
    const std::shared_ptr<PenData>& data() const { return m_data; }

private:
    int m_kind;
    std::shared_ptr<PenData> m_data;
};

} // namespace Receiver
