#pragma once
// Base of every object kept in the object registry. Carries the object's id
// (the session id for objects registered per session), -1 when it has none.
#include <cstdint>

namespace Zindra {

class ZindraObject
{
public:
    ZindraObject();
    virtual ~ZindraObject();

    int32_t getId() const { return m_id; }

protected:
    void setId(int32_t id) { m_id = id; }

private:
    int32_t m_id;
};

} // namespace Zindra
