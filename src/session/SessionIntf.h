#pragma once
// The receiver's own interface of every session with the Sender: the
// receiver session and each device session beneath it. Reference counted
// through a shared virtual base; held through Ice handles.
#include <Ice/Ice.h>
#include <IceUtil/Shared.h>

#include <cstdint>
#include <string>

namespace KvrCore {

class SessionIntf : public virtual IceUtil::Shared
{
public:
    virtual std::string getSessionId() = 0;
    virtual std::string getSessionName() = 0;
    virtual std::string getSessionDescription() = 0;
    virtual std::string getStatus() = 0;
    virtual void disconnect() = 0;
    virtual void setDisconnected() = 0;
    virtual bool isConnected() = 0;
    virtual bool isRemoteSessionConnected() = 0;
    virtual bool getReservedFlag() = 0;
    virtual int32_t getReservedValue() = 0;
    virtual Ice::ObjectPrx createServant(const std::string& endpoints, const std::string& adapterName,
                                         const std::string& identity) = 0;
    virtual void removeServant() = 0;
    virtual void enable() = 0;
    virtual void disable() = 0;
    virtual bool isEnabled() = 0;
    virtual void setTimeout(int milliseconds) = 0;
    virtual int getTimeout() = 0;
    virtual bool isSecure() = 0;
    virtual uint64_t getBytesSent() = 0;
    virtual uint64_t getBytesReceived() = 0;
    virtual void shutdown() = 0;
    virtual void addFacet(const Ice::ObjectPtr& servant, const std::string& facet) = 0;
};

typedef IceUtil::Handle<SessionIntf> SessionIntfPtr;

} // namespace KvrCore
