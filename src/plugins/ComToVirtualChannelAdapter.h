#pragma once
// A virtual channel as a plug-in reaches it over COM: an adapter over one
// in-process channel, sharing its family's command thread. A message is a
// one-dimensional array of one-byte elements with lower bound 0, copied
// before it is sent; any other array is refused with E_INVALIDARG before
// anything is sent or logged.
#include "plugins/CoQxreceiverPluginsTypeInfo.h"
#include "plugins/IUnknownImpl.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <vector>

namespace Utilities {
class CommandThread;
}

namespace KvrPlugin {

class IVirtualChannel;

class ComToVirtualChannelAdapter : public IUnknownImpl<ICoVirtualChannel>
{
public:
    ComToVirtualChannelAdapter(boost::shared_ptr<IVirtualChannel> channel,
                               std::shared_ptr<Utilities::CommandThread> commandThread);
    ~ComToVirtualChannelAdapter() override;

    HRESULT addListener(ICoVirtualChannelListener* listener) override;
    HRESULT getId(BSTR* id) override;
    HRESULT getType(BSTR* type) override;
    HRESULT isReadyToSend(char* isReady) override;
    HRESULT sendMsgAsync(SAFEARRAY* msg) override;
    // The answer goes into *response; E_OUTOFMEMORY (*response null) when
    // its array cannot be made.
    HRESULT sendMsgSync(SAFEARRAY* msg, SAFEARRAY** response) override;

private:
    // S_OK and the message's bytes, E_INVALIDARG for an array that is no
    // message, or the failure of reading its data.
    static HRESULT messageBytes(SAFEARRAY* msg, std::vector<char>& bytes);

    boost::shared_ptr<IVirtualChannel> m_channel;
    std::shared_ptr<Utilities::CommandThread> m_commandThread;
};

} // namespace KvrPlugin
