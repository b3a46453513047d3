#pragma once
// The sample plug-in's record of what it saw: one line per event, appended to
// a file ("events.log" in its working folder) and written through at once, so
// a test reads every line the plug-in wrote before it was killed. Both sample
// plug-ins (the Ice program and the component library) use it.
#include <mutex>
#include <string>
#include <vector>

namespace SamplePlugin {

class SampleEventLog
{
public:
    explicit SampleEventLog(const std::string& path);
    ~SampleEventLog();

    SampleEventLog(const SampleEventLog&) = delete;
    SampleEventLog& operator=(const SampleEventLog&) = delete;

    using Bytes = std::vector<unsigned char>;

    void write(const std::string& line);

    // Lower-case hex, two digits a byte, nothing between.
    static std::string hex(const Bytes& bytes);
    // The reverse of hex; false for a text that is not hex.
    static bool fromHex(const std::string& text, Bytes& bytes);

private:
    std::mutex m_mutex;
    int m_fd;
};

} // namespace SamplePlugin
