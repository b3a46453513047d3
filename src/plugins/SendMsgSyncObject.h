#pragma once
// GUI-thread work of the plug-in channel's sendMsgSync: hands a copy of the
// message to the channel's session handle and keeps the Sender's answer.
#include "plugins/PluginChannelWorkObject.h"

#include <Ice/BuiltinSequences.h>

#include <vector>

namespace Receiver {

class SendMsgSyncObject : public PluginChannelWorkObject
{
public:
    SendMsgSyncObject(IPluginDirector* director, int sessionNumber, const std::string& channelId,
                      const std::vector<char>& message);

    Ice::ByteSeq result;

protected:
    ~SendMsgSyncObject() override;
    void run() override;

private:
    const Ice::ByteSeq m_message;
};

} // namespace Receiver
