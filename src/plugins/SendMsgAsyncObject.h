#pragma once
// GUI-thread work of the plug-in channel's sendMsgAsync: hands a copy of the
// message to the channel's session handle.
#include "plugins/PluginChannelWorkObject.h"

#include <Ice/BuiltinSequences.h>

#include <vector>

namespace Receiver {

class SendMsgAsyncObject : public PluginChannelWorkObject
{
public:
    SendMsgAsyncObject(IPluginDirector* director, int sessionNumber, const std::string& channelId,
                       const std::vector<char>& message);

protected:
    ~SendMsgAsyncObject() override;
    void run() override;

private:
    const Ice::ByteSeq m_message;
};

} // namespace Receiver
