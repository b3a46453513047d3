#pragma once
// The connection of a signaling-plane proxy to the Sender: opened at
// construction by asking the Sender's object for the plane's interface,
// with the session's adapter attached so that the Sender's plane calls come
// back over it; closed forcefully when this object goes. Behind a router the
// proxy keeps the router's connection, which every session shares: nothing
// is attached to it and it is not closed here.
#include <Ice/Ice.h>

#include <string>

namespace MediaStream {

class SignalingPlaneConnection
{
public:
    // base: the Sender's plane (identity and endpoint); connectionId empty
    // keeps the default connection. Ice errors pass to the caller; an object
    // without the interface gives IceUtil::NullHandleException.
    SignalingPlaneConnection(const Ice::ObjectAdapterPtr& adapter, const Ice::ObjectPrx& base,
                             const std::string& connectionId, const std::string& typeId,
                             const std::string& closeFailureText);
    ~SignalingPlaneConnection();

    SignalingPlaneConnection(const SignalingPlaneConnection&) = delete;
    SignalingPlaneConnection& operator=(const SignalingPlaneConnection&) = delete;

    const Ice::ObjectPrx& proxy() const { return m_proxy; }

private:
    Ice::ObjectPrx m_proxy;
    Ice::ObjectAdapterPtr m_adapter;
    std::string m_closeFailureText;
    bool m_routed = false;
};

} // namespace MediaStream
