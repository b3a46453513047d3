#pragma once
// The flags of a Sender capability text: "key:value;" tokens, each matched
// as a case-sensitive substring.
//
//   Receiver::SenderCapabilitiesParser caps("enctype:H264gpu;captype:grid;");
//   caps.isH264Supported();   // true
#include <string>

namespace Receiver {

class SenderCapabilitiesParser
{
public:
    explicit SenderCapabilitiesParser(const std::string& capabilities);
    virtual ~SenderCapabilitiesParser();

    bool isGridSupported() const { return grid; }
    bool isNc2Supported() const { return nc2; }
    bool isKeloUdpSupported() const { return keloUdp; }
    bool isTcpSupported() const { return tcp; }
    bool isH264Supported() const { return h264Gpu || h264Cpu; }

private:
    bool h264Gpu;
    bool h264Cpu;
    bool nc2;
    bool keloUdp;
    bool tcp;
    bool grid;
};

} // namespace Receiver
