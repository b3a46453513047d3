#include "session/SenderCapabilitiesParser.h"

namespace Receiver {

namespace {

bool has(const std::string& text, const char* token)
{
    return text.find(token) != std::string::npos;
}

} // namespace

// The two transport tokens are spelled as the Sender spells them.
SenderCapabilitiesParser::SenderCapabilitiesParser(const std::string& capabilities)
    : h264Gpu(has(capabilities, "enctype:H264gpu")), h264Cpu(has(capabilities, "enctype:H264cpu")),
      nc2(has(capabilities, "enctype:NC2")), keloUdp(has(capabilities, "transportype:keloudp")),
      tcp(has(capabilities, "transporttype:tcp")), grid(has(capabilities, "captype:grid"))
{
}

SenderCapabilitiesParser::~SenderCapabilitiesParser() = default;

} // namespace Receiver
