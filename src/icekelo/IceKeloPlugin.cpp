#include "icekelo/IceKeloPlugin.h"

namespace IceKelo {

IceKeloPlugin::IceKeloPlugin() = default;

IceKeloPlugin::~IceKeloPlugin() = default;

void IceKeloPlugin::initialize() {}

void IceKeloPlugin::destroy() {}

} // namespace IceKelo

Ice::Plugin* createIceKelo(const Ice::CommunicatorPtr& /*communicator*/, const std::string& /*name*/,
                           const Ice::StringSeq& /*args*/)
{
    try {
        return new IceKelo::IceKeloPlugin();
    } catch (...) {
        // Ice reports a null plug-in as a failed initialisation.
        return nullptr;
    }
}
