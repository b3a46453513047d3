#pragma once
// A minimal Ice plug-in standing in for the loss-protecting UDP transport
// ("kelossl"). It registers no transport: while it is in use, endpoints meant
// for that transport use "ssl" (Receiver::KeloTransport::getTransportWord).
// Its "IceKelo." properties are accepted and not read.
#include <Ice/CommunicatorF.h>
#include <Ice/Plugin.h>

#include <string>

namespace IceKelo {

class IceKeloPlugin : public Ice::Plugin
{
public:
    IceKeloPlugin();
    ~IceKeloPlugin() override;

    void initialize() override;
    void destroy() override;
};

} // namespace IceKelo

// The entry that Ice resolves for "IceKelo:createIceKelo".
extern "C" __attribute__((visibility("default"))) Ice::Plugin*
createIceKelo(const Ice::CommunicatorPtr& communicator, const std::string& name, const Ice::StringSeq& args);
