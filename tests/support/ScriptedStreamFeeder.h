#pragma once
// The scripted Sender's video: a moving test picture encoded with libx264
// through libavcodec (4:2:0, no B-frames, zero latency, Annex B, SPS and PPS
// on each IDR), one encoder per slice, sent on the receiver's video plane as
// one two-way sendData per access unit. Whole frames go as they are, with
// slice count 1; sliced frames end with the 28-byte trailer (x, y, width,
// height, slice index, frame number, geometry tag; little-endian). Frames
// are numbered from 0 in each generation, whose number is the header's
// first element.
//
//   QxTest::ScriptedStreamFeeder feeder(640, 360, 4); // a 2 × 2 grid
//   feeder.sendFrame(sender.streams().videoPlane());
#include <MediaStream/IMediaPlane.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace QxTest {

class ScriptedStreamFeeder
{
public:
    using Bytes = std::vector<uint8_t>;
    struct Slice
    {
        int x, y, width, height;
    };

    // Slices: 1 whole frames, 4 a 2 × 2 grid, otherwise horizontal bands
    // (2 to 32). Sides must be even. Throws std::runtime_error when the
    // encoder cannot be opened.
    ScriptedStreamFeeder(int width, int height, int slices);
    ~ScriptedStreamFeeder();
    ScriptedStreamFeeder(const ScriptedStreamFeeder&) = delete;
    ScriptedStreamFeeder& operator=(const ScriptedStreamFeeder&) = delete;

    // Encodes the next frame of the picture and sends each slice's access
    // unit; Ice exceptions from the plane propagate (the frame counts as sent).
    void sendFrame(const MediaStream::IMediaPlanePrx& plane);
    // The two halves of sendFrame: the next frame's payloads (one per slice,
    // trailers included), and sending payloads of this generation.
    std::vector<Bytes> encodeFrame();
    void send(const MediaStream::IMediaPlanePrx& plane, const std::vector<Bytes>& payloads) const;
    // The next frame's slices are IDR pictures.
    void forceKeyFrame();
    // A new generation: new encoders, frame numbers from 0 again.
    void newGeneration();

    int width() const { return m_width; }
    int height() const { return m_height; }
    int sliceCount() const { return int(m_slices.size()); }
    const std::vector<Slice>& slices() const { return m_slices; }
    int generation() const { return m_generation; }
    // Frames encoded in this generation.
    int framesSent() const { return m_frame; }
    // The access units of slice s in this generation, in sending order (the
    // trailer not included).
    const std::vector<Bytes>& accessUnits(int slice) const;
    // Planar 4:2:0 of the whole picture of frame n (tightly packed Y, U, V).
    static Bytes picture(int width, int height, int frame);

private:
    struct Encoder;
    void openEncoders();

    int m_width;
    int m_height;
    std::vector<Slice> m_slices;
    std::vector<std::unique_ptr<Encoder>> m_encoders;
    std::vector<std::vector<Bytes>> m_sent;
    int m_generation = 1;
    int m_frame = 0;
    bool m_forceKey = false;
};

} // namespace QxTest
