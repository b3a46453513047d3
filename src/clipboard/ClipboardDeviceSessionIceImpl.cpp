/*
 * Passes each incoming Ice call on to the local session's do operation on the dispatching thread,
 * and ignores the Ice::Current argument. Every operation reaches the session through session(), so
 * a servant built with a null handle fails the call with an exception.
 */
#include "clipboard/ClipboardDeviceSessionIceImpl.h"

namespace KvrClipboard {

// The base gets the same session; m_session keeps it under the clipboard interface, so the do
// operations need no downcast.
ClipboardDeviceSessionIceImpl::ClipboardDeviceSessionIceImpl(const ClipboardDeviceSessionIntfPtr& session)
    : KvrCore::DeviceSessionIceImpl(session), m_session(session)
{
}

ClipboardDeviceSessionIntf& ClipboardDeviceSessionIceImpl::session()
{
    if (!m_session)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    return *m_session;
}

void ClipboardDeviceSessionIceImpl::setClipboardTypes(const Ice::StringSeq& types, const Ice::Current&)
{
    session().doSetClipboardTypes(types);
}

void ClipboardDeviceSessionIceImpl::selectClipboardType(const ClipboardTypeInfo& type, const Ice::Current&)
{
    session().doSelectClipboardType(type);
}

void ClipboardDeviceSessionIceImpl::getClipboardData_async(
    const AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr& callback, const Ice::Current&)
{
    session().doGetClipboardData(callback);
}

void ClipboardDeviceSessionIceImpl::setClipboardFormatFilterString(const std::string& filter,
                                                                   const Ice::Current&)
{
    session().doSetClipboardFormatFilterString(filter);
}

void ClipboardDeviceSessionIceImpl::setClipboardChunkSize(Ice::Int chunkSize, const Ice::Current&)
{
    session().doSetClipboardChunkSize(chunkSize);
}

void ClipboardDeviceSessionIceImpl::getInterfaceVersion(Ice::Int& version, const Ice::Current&)
{
    // Starting at 0 gives the Sender a defined value even if the do operation leaves its argument
    // alone.
    int answer = 0;
    session().doGetInterfaceVersion(answer);
    version = answer;
}

void ClipboardDeviceSessionIceImpl::setClipboardData(const ClipboardData& data, const Ice::Current&)
{
    session().doSetClipboardData(data);
}

} // namespace KvrClipboard
