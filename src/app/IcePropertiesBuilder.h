#pragma once
// The receiver's Ice communicator is configured in code, from the settings,
// before it is made:
//
//   Ice::InitializationData data = Receiver::IcePropertiesBuilder::makeInitializationData(argc, argv);
//   Ice::CommunicatorPtr communicator = Ice::initialize(data);
//
// build() gives the property set (encoding 1.0, anonymous Diffie-Hellman over
// IceSSL, the IceKelo plug-in, the settings' kelo values, the router and
// connection management, thread pools). A file named "config" in the
// program's folder and then in the user's configuration folder (see
// ProgramPaths) is read on top; its "Ice.Plugin.*", "IceSSL.*", "IceKelo.*",
// "Ice.Admin.*" and "Ice.Default.Router" lines are refused, so that a file
// cannot make Ice load a library, weaken the transports, open an
// administration endpoint or send calls through another router. The current
// folder is never searched.
#include <Ice/Ice.h>

#include <string>
#include <vector>

namespace Receiver {

class IcePropertiesBuilder
{
public:
    // The settings' property set with the "config" files of getConfigFolders().
    static Ice::PropertiesPtr build();
    // The same with "config" looked for in the given folders, in this order
    // (later files override earlier ones).
    static Ice::PropertiesPtr build(const std::vector<std::string>& configFolders);

    // The program's folder, then the user's configuration folder.
    static std::vector<std::string> getConfigFolders();

    // Reads the file into the set, leaving out refused keys (each logged at
    // WARN). Throws Ice's file exception when the file cannot be read.
    static void loadConfigFile(const Ice::PropertiesPtr& properties, const std::string& path);
    // "Ice.Plugin.*" (libraries to load), "IceSSL.*" and "IceKelo.*" (the
    // transports' security and settings, which come from the receiver's own
    // settings), "Ice.Admin.*" (a remote administration facet) and
    // "Ice.Default.Router" with its proxy properties (where every call goes).
    static bool isRefusedConfigKey(const std::string& key);

    // When a certificate authority is configured ("IceSSL.CAs", from Ice's
    // own command-line options), certificate suites are allowed beside the
    // anonymous ones and a peer that presents a certificate is verified.
    static void applyCertificateAuthority(const Ice::PropertiesPtr& properties);

    // The transport settings of the program's own loopback communicators
    // (plug-in host, clipboard proxies): encoding 1.0 and IceSSL with
    // anonymous Diffie-Hellman over TLS 1.2, without certificates.
    static void setAnonymousLoopbackSsl(const Ice::PropertiesPtr& properties);

    // The initialisation data of the receiver's communicator: build() as the
    // defaults under Ice's command-line options ("--Ice.X=value", removed from
    // argv), the certificate-authority rule, the byte counters and the logger.
    static Ice::InitializationData makeInitializationData(int& argc, char** argv);

    IcePropertiesBuilder() = delete;
};

} // namespace Receiver
