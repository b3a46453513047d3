/*
 * Parses a script file line by line into messages, using the first two words of a line and
 * ignoring the rest.
 */
#include "SampleScript.h"

#include <fstream>
#include <sstream>

namespace SamplePlugin {

std::vector<SampleScript::Message> SampleScript::read(const std::string& path, SampleEventLog& log)
{
    std::vector<Message> messages;
    std::ifstream script(path);
    std::string line;
    while (std::getline(script, line)) {
        std::istringstream words(line);
        std::string kind;
        std::string text;
        words >> kind >> text;
        Message message{kind == "sync", {}};
        // Short-circuiting leaves the hex undecoded when the kind is unknown.
        if ((kind != "async" && kind != "sync") || !SampleEventLog::fromHex(text, message.bytes)) {
            // A blank line leaves kind empty and is skipped without a log entry.
            if (!kind.empty())
                log.write("error script " + line);
            continue;
        }
        messages.push_back(std::move(message));
    }
    return messages;
}

} // namespace SamplePlugin
