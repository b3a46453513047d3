#pragma once
// What each automation client connection holds of the objects it asked for
// (sessions, control panels, virtual displays), so that one connection, and
// all connections together, hold at most so many of each kind at a time:
//
//   if (!objects->reserve(current.con, IceClientObjects::Displays, 16, 32))
//       throw IIceFailedException();        // a place below both caps, or none
//   const Ice::ObjectPrx added = adapter->add(servant, identity);
//   if (!objects->keep(current.con, IceClientObjects::Displays, identity))
//       adapter->remove(identity);           // the connection closed meanwhile
//   // on a failure between the two: objects->release(current.con, kind)
//
// The objects a client destroyed itself (gone from the adapter) no longer
// count. When a connection closes, the objects it still holds are taken off
// the adapter. A call without a connection (collocated) has no cap. Any
// thread; no lock is held across a call to the adapter's servants.
#include <Ice/Connection.h>
#include <Ice/Identity.h>
#include <Ice/ObjectAdapter.h>

#include <memory>

namespace KvrQxreceiver {

class IceClientObjects
{
public:
    enum Kind
    {
        Sessions = 0,
        Panels = 1,
        Displays = 2,
    };

    explicit IceClientObjects(const Ice::ObjectAdapterPtr& adapter);

    // Takes a place below the connection's cap and below the process cap
    // over all connections; false when there is none.
    bool reserve(const Ice::ConnectionPtr& connection, Kind kind, int cap, int processCap);
    // Fills the reserved place with the object added for it; false when the
    // connection has closed meanwhile.
    bool keep(const Ice::ConnectionPtr& connection, Kind kind, const Ice::Identity& identity);
    // Gives a reserved place back unused.
    void release(const Ice::ConnectionPtr& connection, Kind kind);

private:
    struct State;
    const std::shared_ptr<State> m_state;
};

} // namespace KvrQxreceiver
