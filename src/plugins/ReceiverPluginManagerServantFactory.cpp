/*
 * Answers a plug-in's request for an interface by looking its id up in a table of member-function
 * pointers and running the creator found there. Component ids and Ice type ids have separate
 * tables, which the constructor fills together with the list offered to plug-ins. Either creator
 * builds a new ReceiverPluginSessionManager on the common director and wraps it in the adapter for
 * that kind of plug-in. Ice servants also share one hand-out table and one set of log limits. An
 * id missing from its table ends in a PluginException.
 */
#include "plugins/ReceiverPluginManagerServantFactory.h"

#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "core/PeerText.h"
#include "core/PluginException.h"
#include "plugins/ComToReceiverSessionManagerAdapter.h"
#include "plugins/IceHandOutTable.h"
#include "plugins/IceToReceiverSessionManagerAdapter.h"
#include "plugins/ReceiverPluginSessionManager.h"

#include <Ice/ObjectAdapter.h>
#include <IceUtil/UUID.h>
#include <KvrPlugin/IIceReceiverSessionManager.h>
#include <KvrPlugin/IIceSessionManager.h>

namespace Receiver {
namespace {

// The component interface of the session manager, listed for both kinds of
// plug-in.
const char* const kCoReceiverSessionManagerId = "{33D6B555-5DC3-4176-B239-D7787EC33E4A}";

} // namespace

ReceiverPluginManagerServantFactory::ReceiverPluginManagerServantFactory(IPluginDirector* director,
                                                                         int invocationTimeout)
    : m_director(director), m_invocationTimeout(invocationTimeout),
      m_handOutTable(new KvrPlugin::IceHandOutTable()),
      m_logLimits(boost::make_shared<KvrPlugin::IcePluginLogLimits>()), m_typelibLoader(1)
{
    // The offered list and the creator tables are filled separately, so a new id needs an entry in
    // both. An id only in the list would be offered and then refused; one only in a table is
    // served without being offered, as the IIceReceiverSessionManager id below is.
    m_supportedInterfaces.push_back(KvrPlugin::IIceSessionManager::ice_staticId());
    m_supportedInterfaces.push_back(kCoReceiverSessionManagerId);
    m_coInterfaceCreators[kCoReceiverSessionManagerId] =
        &ReceiverPluginManagerServantFactory::createCoReceiverSessionManager;
    m_iceServantCreators[KvrPlugin::IIceReceiverSessionManager::ice_staticId()] =
        &ReceiverPluginManagerServantFactory::createIceReceiverSessionManager;
    // The listed id is the base interface's; a plug-in asking for exactly
    // what the list offers gets the session manager too.
    m_iceServantCreators[KvrPlugin::IIceSessionManager::ice_staticId()] =
        &ReceiverPluginManagerServantFactory::createIceReceiverSessionManager;
}

ReceiverPluginManagerServantFactory::~ReceiverPluginManagerServantFactory() = default;

void ReceiverPluginManagerServantFactory::createCoInterface(const std::string& interfaceId, IUnknown** object)
{
    const auto creator = m_coInterfaceCreators.find(interfaceId);
    if (creator == m_coInterfaceCreators.end()) {
        // The id is text chosen by the plug-in, so it goes through PeerText before it is written
        // to the log.
        QX_LOG_IN_CURRENT_LIMIT(
            QX_LOG_ERROR,
            "ReceiverPluginManagerServantFactory::createCoInterface(): unrecognized interface \""
                << Utilities::PeerText(interfaceId) << "\"");
        throw KvrPlugin::PluginException();
    }
    // Tested after the lookup, so an unknown id is reported as such even when object is null.
    if (!object)
        throw KvrPlugin::PluginException("ReceiverPluginManagerServantFactory: no place for the object");
    (this->*creator->second)(object);
}

void ReceiverPluginManagerServantFactory::createCoReceiverSessionManager(IUnknown** object)
{
    const boost::shared_ptr<KvrPlugin::IReceiverSessionManager> manager(
        new ReceiverPluginSessionManager(m_director));
    auto* adapter = new KvrPlugin::ComToReceiverSessionManagerAdapter(manager);
    // Takes the reference that goes to the caller along with the raw pointer; by COM's rule for
    // out parameters the caller ends it with Release. The pointer is stored last, so an exception
    // while building leaves *object untouched.
    adapter->AddRef();
    *object = adapter;
}

Ice::ObjectPtr ReceiverPluginManagerServantFactory::createIceServant(const Ice::ObjectAdapterPtr& adapter,
                                                                     const std::string& typeId,
                                                                     Ice::Identity& identity)
{
    const auto creator = m_iceServantCreators.find(typeId);
    if (creator == m_iceServantCreators.end()) {
        QX_LOG_IN_CURRENT_LIMIT(
            QX_LOG_ERROR, "ReceiverPluginManagerServantFactory::createIceServant(): unrecognized interface \""
                              << Utilities::PeerText(typeId) << "\"");
        throw KvrPlugin::PluginException();
    }
    // An object adapter refuses a second servant under an identity already in use, so each request
    // gets a fresh UUID, and two requests for the same type do not collide. Any category the
    // caller had set is dropped. The identity is changed even if the creator then throws.
    identity.name = IceUtil::generateUUID();
    identity.category.clear();
    return (this->*creator->second)(adapter, identity);
}

void ReceiverPluginManagerServantFactory::getSupportedInterfaces(std::vector<std::string>& interfaces)
{
    // Replaces what the caller's vector held; nothing is appended to it.
    interfaces = m_supportedInterfaces;
}

boost::shared_ptr<KvrPlugin::IceHandOutTable> ReceiverPluginManagerServantFactory::getIceHandOutTable()
{
    // The same table the Ice servants receive, not a copy, so the caller and the servants work on
    // one set of entries.
    return m_handOutTable;
}

Ice::ObjectPtr
ReceiverPluginManagerServantFactory::createIceReceiverSessionManager(const Ice::ObjectAdapterPtr& adapter,
                                                                     const Ice::Identity& identity)
{
    if (!adapter)
        throw KvrPlugin::PluginException("ReceiverPluginManagerServantFactory: no object adapter");
    const boost::shared_ptr<KvrPlugin::IReceiverSessionManager> manager(
        new ReceiverPluginSessionManager(m_director));
    const Ice::ObjectPtr servant = new KvrPlugin::IceToReceiverSessionManagerAdapter(
        manager, m_handOutTable, m_invocationTimeout, m_logLimits);
    // Requests can reach the servant as soon as it is added, so this comes after it is fully
    // built. The adapter keeps its own reference, so the servant stays registered when the caller
    // drops the returned pointer.
    adapter->add(servant, identity);
    return servant;
}

} // namespace Receiver
