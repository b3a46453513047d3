/*
 * Assembles Ice's property set in layers: fixed values and settings first, then the "config"
 * files, then the command line, with a later layer overwriting the keys it shares with an earlier
 * one. makeInitializationData() runs the whole chain and applies the certificate rule last,
 * because that rule reads a value which only the command-line step can bring in. The functions
 * hold no state of their own: they change the set behind the handle they are given, so the caller
 * sees the result. All of it has to happen before the communicator is made from the data.
 */
#include "app/IcePropertiesBuilder.h"

#include "app/IceConnectionStatistics.h"
#include "app/IceMessageLogger.h"
#include "app/ProgramPaths.h"
#include "app/PropertyAccessors.h"
#include "core/Log.h"

#include <sys/stat.h>

namespace Receiver {

namespace {

const char* const kConfigFileName = "config";
// OpenSSL 3 refuses the anonymous suites below security level 0.
const char* const kAnonymousCiphers = "ADH:@SECLEVEL=0";
// HIGH brings in the suites that use certificates and ADH keeps the anonymous ones; the lowered
// security level applies to the whole list.
const char* const kCertificateAndAnonymousCiphers = "HIGH:ADH:@SECLEVEL=0";

// Follows symbolic links, so a link to a regular file counts. A missing path or a folder gives
// false, which lets build() skip it instead of having the load throw.
bool isRegularFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A text shorter than the prefix compares unequal without throwing: "Ice.Pl" does not start with
// "Ice.Plugin.", and neither does an empty text.
bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Connection management of one side: "Ice.ACM.Client" or "Ice.ACM.Server".
void setConnectionManagement(const Ice::PropertiesPtr& properties, const std::string& side,
                             int timeoutSeconds)
{
    // A timeout of 0 switches Ice's connection management off for this side, so the close and
    // heartbeat values are then left unset.
    properties->setProperty(side + ".Timeout", std::to_string(timeoutSeconds));
    if (timeoutSeconds != 0) {
        // Never close an idle connection (the Sender may be the only one
        // using it), and keep sending heartbeats so a router session stays.
        properties->setProperty(side + ".Close", "0");
        properties->setProperty(side + ".Heartbeat", "3");
    }
}

} // namespace

Ice::PropertiesPtr IcePropertiesBuilder::build()
{
    return build(getConfigFolders());
}

// Fixed values are written before the files are read, so a file may change "Ice.MessageSizeMax",
// for example, but none of the keys that isRefusedConfigKey() names.
Ice::PropertiesPtr IcePropertiesBuilder::build(const std::vector<std::string>& configFolders)
{
    Ice::PropertiesPtr properties = Ice::createProperties();

    properties->setProperty("Ice.Default.EncodingVersion", "1.0");
    // Ice counts this size in kilobytes, so 2048 allows messages of up to 2 MB. The timeouts below
    // are in milliseconds.
    properties->setProperty("Ice.MessageSizeMax", "2048");
    properties->setProperty("Ice.Override.ConnectTimeout", "5000");
    // Closing a connection waits at most this long for the peer's consent: a
    // Sender that holds a call cannot hold the receiver's shut-down with it.
    properties->setProperty("Ice.Override.CloseTimeout", "2000");
    properties->setProperty("Ice.Plugin.IceSSL", "IceSSL:createIceSSL");
    // Anonymous suites carry no certificate, so there is none to ask for here;
    // applyCertificateAuthority() replaces this value and the cipher list together.
    properties->setProperty("IceSSL.VerifyPeer", "0");
    properties->setProperty("IceSSL.Ciphers", kAnonymousCiphers);
    properties->setProperty("Ice.Plugin.IceKelo", "IceKelo:createIceKelo");
    properties->setProperty("IceKelo.Ciphers", "ADH");
    properties->setProperty("IceKelo.VerifyPeer", "0");

    properties->setProperty("IceKelo.kelossl.keloQ.tlr",
                            std::to_string(getIntProperty("Network.KvTarvo.KeloUdpTargetLossRate")));
    properties->setProperty("IceKelo.kelossl.keloQ.opMode",
                            std::to_string(getIntProperty("Network.KvTarvo.KeloUdpMode")));
    properties->setProperty(
        "IceKelo.kelossl.keloUDP.ccMode",
        std::to_string(getIntProperty("Network.KvTarvo.KeloUdpCongestionControlAlgorithm")));

    // Endpoints written without "-h" take this host, so "ssl -p 0" below means loopback, on a free
    // port chosen by the system, unless a later layer changes either property.
    properties->setProperty("Ice.Default.Host", "127.0.0.1");
    properties->setProperty("Ice.TCP.SndSize", "524288");
    properties->setProperty("Ice.TCP.RcvSize", "524288");

    // With a router, "0" makes Ice retry a failed call once without delay, and both sides get a 60
    // second timeout with heartbeats. Without one, "-1" turns retries off and the timeout of 0
    // turns connection management off.
    if (getBoolProperty("Network.Router.IsEnabled")) {
        properties->setProperty("Ice.Default.Router", getStringProperty("Network.Router.Name"));
        properties->setProperty("Ice.RetryIntervals", "0");
        setConnectionManagement(properties, "Ice.ACM.Client", 60);
        setConnectionManagement(properties, "Ice.ACM.Server", 60);
    } else {
        properties->setProperty("Ice.RetryIntervals", "-1");
        setConnectionManagement(properties, "Ice.ACM.Client", 0);
        setConnectionManagement(properties, "Ice.ACM.Server", 0);
    }

    properties->setProperty("Receiver.Endpoints", "ssl -p 0");
    properties->setProperty("Ice.Warn.Connections", "0");
    // Size and SizeMax are equal, so each pool stays at four threads. Serialize keeps the messages
    // of one connection in order although several threads serve the pool.
    properties->setProperty("Ice.ThreadPool.Client.Size", "4");
    properties->setProperty("Ice.ThreadPool.Client.SizeMax", "4");
    properties->setProperty("Ice.ThreadPool.Client.SizeWarn", "0");
    properties->setProperty("Ice.ThreadPool.Client.Serialize", "1");
    properties->setProperty("Ice.ThreadPool.Server.Size", "4");
    properties->setProperty("Ice.ThreadPool.Server.SizeMax", "4");
    properties->setProperty("Ice.ThreadPool.Server.SizeWarn", "0");
    properties->setProperty("Ice.ThreadPool.Server.Serialize", "1");
    properties->setProperty("Ice.Trace.Network", "0");
    properties->setProperty("Ice.Trace.Protocol", "0");
    properties->setProperty("IceSSL.Trace.Security", "0");

    for (const std::string& folder : configFolders) {
        // An empty folder would turn into "/config", a file in the root folder, so it is skipped.
        if (folder.empty())
            continue;
        const std::string path = folder + "/" + kConfigFileName;
        if (isRegularFile(path))
            loadConfigFile(properties, path);
    }
    return properties;
}

std::vector<std::string> IcePropertiesBuilder::getConfigFolders()
{
    return {ProgramPaths::getProgramFolder(), ProgramPaths::getUserConfigFolder()};
}

void IcePropertiesBuilder::loadConfigFile(const Ice::PropertiesPtr& properties, const std::string& path)
{
    // The file goes into a set of its own first; loading it straight into the target would apply
    // refused keys before they could be checked.
    Ice::PropertiesPtr fromFile = Ice::createProperties();
    fromFile->load(path);
    // The empty prefix matches every property in the file.
    const Ice::PropertyDict lines = fromFile->getPropertiesForPrefix("");
    for (const auto& line : lines) {
        if (isRefusedConfigKey(line.first)) {
            QX_LOG_WARN("IcePropertiesBuilder::loadConfigFile: refused " << line.first << " in " << path);
            continue;
        }
        properties->setProperty(line.first, line.second);
    }
}

bool IcePropertiesBuilder::isRefusedConfigKey(const std::string& key)
{
    // The trailing dots limit each match to a whole name part. The router needs two tests:
    // equality for the proxy itself, and the dotted prefix for keys such as
    // "Ice.Default.Router.EndpointSelection".
    return startsWith(key, "Ice.Plugin.") || startsWith(key, "IceSSL.") || startsWith(key, "IceKelo.") ||
           startsWith(key, "Ice.Admin.") || key == "Ice.Default.Router" || startsWith(key, "Ice.Default.Router.");
}

void IcePropertiesBuilder::applyCertificateAuthority(const Ice::PropertiesPtr& properties)
{
    // An unset property reads as empty, so without an authority the anonymous settings stay.
    // Otherwise both values below are overwritten, even if the command line set them.
    if (properties->getProperty("IceSSL.CAs").empty())
        return;
    properties->setProperty("IceSSL.Ciphers", kCertificateAndAnonymousCiphers);
    properties->setProperty("IceSSL.VerifyPeer", "1");
}

void IcePropertiesBuilder::setAnonymousLoopbackSsl(const Ice::PropertiesPtr& properties)
{
    properties->setProperty("Ice.Plugin.IceSSL", "IceSSL:createIceSSL");
    properties->setProperty("IceSSL.VerifyPeer", "0");
    // Anonymous key exchange only works below the default security level of
    // the TLS library, and TLS 1.3 has no anonymous suites.
    properties->setProperty("IceSSL.Ciphers", kAnonymousCiphers);
    // Pins the version to TLS 1.2, the newest one in which the anonymous suites exist.
    properties->setProperty("IceSSL.Protocols", "tls1_2");
    properties->setProperty("Ice.Default.EncodingVersion", "1.0");
}

Ice::InitializationData IcePropertiesBuilder::makeInitializationData(int& argc, char** argv)
{
    Ice::InitializationData data;
    // Command-line options do not pass through isRefusedConfigKey(), which is how "IceSSL.CAs" can
    // arrive; the rule on the next line therefore has to follow this merge.
    data.properties = Ice::createProperties(argc, argv, build());
    applyCertificateAuthority(data.properties);
    data.observer = new Utilities::IceConnectionStatistics();
    data.logger = new Utilities::IceMessageLogger();
    return data;
}

} // namespace Receiver
