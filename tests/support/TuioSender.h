#pragma once
// Sends touch to a program that runs Qt's TUIO touch plug-in
// (QT_QPA_GENERIC_PLUGINS=TuioTouch:udp=<port>): TUIO 1.1 "/tuio/2Dcur"
// bundles (alive, set, fseq) over UDP to 127.0.0.1. Positions are fractions
// (0..1) of the program's focused window. Each frame names every finger that
// is down; a finger missing from a frame is lifted.
#include <cstdint>
#include <string>
#include <vector>

namespace QxTest {

class TuioSender
{
public:
    struct Finger
    {
        int id = 0;
        double x = 0; // 0..1 across the focused window
        double y = 0; // 0..1 down the focused window
    };

    explicit TuioSender(std::uint16_t port);
    ~TuioSender();

    TuioSender(const TuioSender&) = delete;
    TuioSender& operator=(const TuioSender&) = delete;

    // One frame with these fingers down; false when it could not be sent.
    bool frame(const std::vector<Finger>& fingers);
    // A frame without fingers: all lifted.
    bool liftAll() { return frame({}); }

    // A UDP port on 127.0.0.1 that nothing uses now.
    static std::uint16_t freePort();

    // The bundle of one frame, as sent (for checking the encoding).
    static std::vector<std::uint8_t> encodeFrame(const std::vector<Finger>& fingers, int frameNumber);

private:
    int m_socket = -1;
    std::uint16_t m_port;
    int m_frameNumber = 0;
};

} // namespace QxTest
