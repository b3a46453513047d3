#pragma once
// The scripted Sender's legacy image updates, as an older Sender without
// media streams sends its desktop: each requestImageUpdate that reaches the
// Sender's display object is answered, in arrival order and on a thread of
// its own, with one update of a fixed picture through the receiver's
// call-back object: beginImageUpdate, raw rectangles (one strip of rows
// each), and endImageUpdate, which returns once the receiver has shown the
// update. The next update starts only then. A request for the full image,
// the first request and the first after setArea get the whole picture (or
// the part set); any other gets only the part's first strip, as from a
// desktop where only a small corner changes, and no sooner than
// kIncrementalPaceMs after the previous update ended, as a Sender sends
// changes at its own pace rather than as fast as they are asked for.
//
//   QxTest::ScriptedImageUpdates updates(sender, 640, 360);
//   ... the receiver connects and asks for updates ...
//   QxTest::processEventsUntil([&] { return updates.updatesEnded() >= 10; });
#include "support/ScriptedSender.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QxTest {

class ScriptedImageUpdates
{
public:
    // Codes one strip (BGRA rows of the strip's width) for the update: sets
    // the codec and the payload. Called on the updates' thread.
    struct Strip
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        KvrCodec::ImageCodec codec = KvrCodec::Raw;
        std::vector<uint8_t> payload;
    };
    using StripEncoder = std::function<void(const std::vector<uint8_t>& pixels, Strip& strip)>;

    // The least time between the end of an update and the start of one
    // that answers an incremental request.
    static constexpr int kIncrementalPaceMs = 20;

    // Answers the sender's image-update requests from now on with a picture
    // of width x height pixels in strips of stripHeight rows; the sender's
    // display reports that size. Strips go raw unless an encoder codes them.
    ScriptedImageUpdates(ScriptedSender& sender, int width, int height, int stripHeight = 24,
                         StripEncoder encoder = StripEncoder());
    // Stops answering; an update in progress ends first (or fails).
    ~ScriptedImageUpdates();

    ScriptedImageUpdates(const ScriptedImageUpdates&) = delete;
    ScriptedImageUpdates& operator=(const ScriptedImageUpdates&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }
    // The picture, BGRA rows of width pixels (alpha 0).
    const std::vector<uint8_t>& picture() const { return m_picture; }
    // Rectangles in one update of the whole picture.
    int rectanglesPerUpdate() const;
    // From the next update on, updates cover only that part of the picture
    // (clipped to it), in strips of the strip height: the next one the whole
    // part, later ones answering incremental requests its first strip.
    void setArea(int x, int y, int width, int height);

    // Requests that reached the Sender's display object, and updates whose
    // endImageUpdate returned.
    int requests() const;
    int updatesEnded() const;
    // Failed updates, with the reason.
    std::vector<std::string> failures() const;

private:
    void run();
    void sendUpdate(const Receiver::IReceiverIntfPrx& receiver, bool whole);

    // Shared with the request listener, which may still run after this
    // object.
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool stopping = false;
        int requests = 0;
        int answered = 0;
        int ended = 0;
        // The next update covers the whole part: a full image was asked
        // for, or the part changed (and at first).
        bool wholeWanted = true;
        std::chrono::steady_clock::time_point lastEnd;
        std::vector<std::string> failures;
        // The part of the picture each update covers.
        int areaX = 0;
        int areaY = 0;
        int areaWidth = 0;
        int areaHeight = 0;
    };

    ScriptedSender& m_sender;
    const int m_width;
    const int m_height;
    const int m_stripHeight;
    const StripEncoder m_encoder;
    std::vector<uint8_t> m_picture;
    const std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace QxTest
