/*
 * Answers image-update requests from a worker thread that pushes strips of a generated picture to
 * the registered receiver. The display's listener only counts a request under the state's mutex
 * and wakes the worker; run() takes requests one at a time and chooses between the whole area and
 * one strip, and sendUpdate() makes the remote calls with the mutex released. The listener holds
 * its own shared pointer to the State, so a call still under way at destruction touches live
 * memory. The picture is filled before the thread starts and not written afterwards, hence read
 * without a lock.
 */
#include "support/ScriptedImageUpdates.h"

#include <algorithm>

namespace QxTest {

ScriptedImageUpdates::ScriptedImageUpdates(ScriptedSender& sender, int width, int height, int stripHeight,
                                           StripEncoder encoder)
    : m_sender(sender), m_width(width), m_height(height), m_stripHeight(std::max(1, stripHeight)),
      m_encoder(std::move(encoder)),
      m_picture(size_t(width) * height * 4), m_state(std::make_shared<State>())
{
    // Colours that differ along both axes, so that a shifted or scaled copy
    // does not match.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = m_picture.data() + (size_t(y) * width + x) * 4;
            // Rises from 0 at the left edge to 255 at the right: with width 640, x = 320 gives
            // 81600 / 639 = 127. The max keeps a picture one pixel wide from dividing by zero.
            pixel[0] = uint8_t(x * 255 / std::max(1, width - 1));
            pixel[1] = uint8_t(y * 255 / std::max(1, height - 1));
            // A checkerboard of 16-pixel squares: x = 16, y = 0 gives 220, x = 16, y = 16 gives
            // 40.
            pixel[2] = uint8_t(((x / 16) ^ (y / 16)) & 1 ? 220 : 40);
            pixel[3] = 0;
        }
    m_sender.script(ScriptedSender::displayName, "getDisplayProperties",
                    OperationScript().answer(
                        Sender::IDisplayPropertiesPtr(new Sender::IDisplayProperties(width, height))));
    m_state->areaWidth = width;
    m_state->areaHeight = height;
    std::shared_ptr<State> state = m_state;
    m_sender.display().setImageRequestListener([state](bool fullImage) {
        std::lock_guard<std::mutex> lock(state->mutex);
        ++state->requests;
        if (fullImage)
            state->wholeWanted = true;
        state->changed.notify_all();
    });
    m_thread = std::thread([this] { run(); });
}

ScriptedImageUpdates::~ScriptedImageUpdates()
{
    m_sender.display().setImageRequestListener(ScriptedDisplay::ImageRequestListener());
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stopping = true;
        m_state->changed.notify_all();
    }
    // Waits out an update in progress, since the thread still reads members such as m_picture.
    m_thread.join();
}

int ScriptedImageUpdates::rectanglesPerUpdate() const
{
    // Rounds up: 360 rows in strips of 24 give 15 rectangles, 361 rows give 16.
    return (m_height + m_stripHeight - 1) / m_stripHeight;
}

void ScriptedImageUpdates::setArea(int x, int y, int width, int height)
{
    // The origin is clamped first because the room left depends on it: in a picture 640 wide, x =
    // 600 with width 100 leaves a width of 40.
    const int left = std::clamp(x, 0, m_width);
    const int top = std::clamp(y, 0, m_height);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->areaX = left;
    m_state->areaY = top;
    m_state->areaWidth = std::clamp(width, 0, m_width - left);
    m_state->areaHeight = std::clamp(height, 0, m_height - top);
    m_state->wholeWanted = true;
}

int ScriptedImageUpdates::requests() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->requests;
}

int ScriptedImageUpdates::updatesEnded() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->ended;
}

std::vector<std::string> ScriptedImageUpdates::failures() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->failures;
}

void ScriptedImageUpdates::run()
{
    for (;;) {
        bool whole = false;
        {
            std::unique_lock<std::mutex> lock(m_state->mutex);
            // Requests that arrive during an update stay counted, so each gets an update of its
            // own instead of being merged.
            m_state->changed.wait(
                lock, [this] { return m_state->stopping || m_state->answered < m_state->requests; });
            // A full-image request cuts this pause short; an incremental one sits it out.
            if (!m_state->stopping && !m_state->wholeWanted) {
                m_state->changed.wait_until(
                    lock, m_state->lastEnd + std::chrono::milliseconds(kIncrementalPaceMs),
                    [this] { return m_state->stopping || m_state->wholeWanted; });
            }
            if (m_state->stopping)
                return;
            ++m_state->answered;
            // Read and cleared under one lock, so a full request that arrives while this update is
            // being sent sets the flag again for a later one.
            whole = m_state->wholeWanted;
            m_state->wholeWanted = false;
        }
        std::string failure;
        // A missing receiver or a failed call becomes an entry in failures and the thread goes on;
        // the request counts as answered either way. The 30 second limit on each call keeps a
        // silent receiver from blocking the destructor's join for good.
        try {
            Receiver::IReceiverIntfPrx receiver = m_sender.security().receiver();
            if (!receiver)
                failure = "no receiver registered";
            else
                sendUpdate(Receiver::IReceiverIntfPrx::uncheckedCast(receiver->ice_invocationTimeout(30000)),
                           whole);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->lastEnd = std::chrono::steady_clock::now();
        if (failure.empty())
            ++m_state->ended;
        else
            m_state->failures.push_back(failure);
    }
}

void ScriptedImageUpdates::sendUpdate(const Receiver::IReceiverIntfPrx& receiver, bool whole)
{
    int left, top, width, height;
    {
        // Copied once, so a setArea during the remote calls can't change an update half-way.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        left = m_state->areaX;
        top = m_state->areaY;
        width = m_state->areaWidth;
        height = m_state->areaHeight;
    }
    if (!whole)
        height = std::min(height, m_stripHeight);
    receiver->beginImageUpdate();
    const size_t rowBytes = size_t(m_width) * 4;
    int rectangles = 0;
    for (int y = top; y < top + height; y += m_stripHeight) {
        Imagery::IImage image;
        image.codec = KvrCodec::Raw;
        image.x = left;
        image.y = y;
        image.width = width;
        // The last strip takes what is left: 360 rows in strips of 100 give 100, 100, 100 and 60.
        image.height = std::min(m_stripHeight, top + height - y);
        image.bitsPerPixel = 32;
        for (int row = y; row < y + image.height; ++row) {
            const uint8_t* first = m_picture.data() + size_t(row) * rowBytes + size_t(left) * 4;
            image.data.insert(image.data.end(), first, first + size_t(width) * 4);
        }
        // The strip starts out with the raw pixels and the Raw codec, so an encoder that leaves it
        // alone sends it uncoded.
        if (m_encoder) {
            Strip strip;
            strip.x = image.x;
            strip.y = image.y;
            strip.width = image.width;
            strip.height = image.height;
            strip.payload = image.data;
            m_encoder(image.data, strip);
            image.codec = strip.codec;
            image.data = std::move(strip.payload);
        }
        receiver->putImage(image);
        ++rectangles;
    }
    receiver->endImageUpdate(rectangles);
}

} // namespace QxTest
