#pragma once
// The loss-protecting UDP transport ("kelossl") as the receiver reaches it.
//
// The transport comes from the Ice plug-in "IceKelo" (property
// "Ice.Plugin.IceKelo=IceKelo:createIceKelo"). The plug-in shipped with the
// receiver is a stand-in that registers no transport of its own, so the
// endpoints meant for it (the kelo object adapter, stream proxies) are made
// with the word getTransportWord() returns:
//
//   adapter = communicator->createObjectAdapterWithEndpoints(
//       "KeloReceiver", Receiver::KeloTransport::getTransportWord() + " -p 0");
#include <string>

namespace Receiver {

class KeloTransport
{
public:
    // "ssl" while the stand-in is in use: the kelo path runs SSL over TCP.
    static std::string getTransportWord();

    // The file Ice opens for "IceKelo:createIceKelo".
    static const char* const kPluginLibrary; // "libIceKelo.so.37"

    // Loads the plug-in library from the folder, so that Ice finds it there
    // when it loads its plug-ins (the program keeps it beside itself). Returns
    // false when the folder holds no loadable library; Ice then searches the
    // system's library folders.
    static bool preloadPlugin(const std::string& folder);

    KeloTransport() = delete;
};

} // namespace Receiver
