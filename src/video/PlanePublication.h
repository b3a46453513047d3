#pragma once
// A plane servant published on a session's object adapter under the
// identity of its plane id, taken off the adapter again when this object
// goes; an adapter that refuses the removal is logged, not raised.
#include <Ice/ObjectAdapter.h>

#include <string>

namespace MediaStream {

class PlanePublication
{
public:
    PlanePublication(const Ice::ObjectAdapterPtr& adapter, const std::string& planeId, const std::string& owner);
    ~PlanePublication();

    PlanePublication(const PlanePublication&) = delete;
    PlanePublication& operator=(const PlanePublication&) = delete;

    // Adds the servant under the plane id's identity; a plane id that is no
    // identity of its own (std::invalid_argument) and the adapter's refusal
    // pass to the caller.
    void publish(const Ice::ObjectPtr& servant);

    const std::string& planeId() const { return m_planeId; }

private:
    Ice::ObjectAdapterPtr m_adapter;
    std::string m_planeId;
    std::string m_owner;
    bool m_published = false;
};

} // namespace MediaStream
