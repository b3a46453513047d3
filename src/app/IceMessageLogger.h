#pragma once
// Ice's messages in the trace log: print, trace and warning at DEBUG, error at
// ERROR, each as one line "Utilities::IceMessageLogger: ..." (a trace line
// carries the category, one blank, then the message). Ice calls it from any
// of its threads.
#include <Ice/Logger.h>

namespace Utilities {

class IceMessageLogger : public Ice::Logger
{
public:
    IceMessageLogger();
    ~IceMessageLogger() override;

    void print(const std::string& message) override;
    void trace(const std::string& category, const std::string& message) override;
    void warning(const std::string& message) override;
    void error(const std::string& message) override;
    // "": lines carry no prefix.
    std::string getPrefix() override;
    // This same logger; the prefix is dropped.
    Ice::LoggerPtr cloneWithPrefix(const std::string& prefix) override;
};

} // namespace Utilities
