#pragma once
// The messages a sample plug-in sends on the channel it opens, read from its
// "script" file: one a line, "async <hex>" for a one-way message and
// "sync <hex>" for a two-way one. A line of neither form is logged as
// "error script <line>" and left out.
#include "SampleEventLog.h"

#include <string>
#include <vector>

namespace SamplePlugin {

class SampleScript
{
public:
    struct Message
    {
        bool twoWay;
        SampleEventLog::Bytes bytes;
    };

    // The file's messages in order; none when there is no file.
    static std::vector<Message> read(const std::string& path, SampleEventLog& log);

    SampleScript() = delete;
};

} // namespace SamplePlugin
