#pragma once
// Plays touch to a program through a TuioSender: frames sent in turn, each
// the given milliseconds after the one before, paced by a Qt timer on the
// calling (GUI) thread's event loop.
//
//   QxTest::playTuioFrames(tuio, {{1500, {{1, 0.4, 0.5}, {2, 0.5, 0.5}}}, {50, {}}});
#include "support/TuioSender.h"

#include <QEventLoop>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace QxTest {

// A frame's delay after the one before (milliseconds) and its fingers.
using TuioFrame = std::pair<int, std::vector<TuioSender::Finger>>;

// False when a frame could not be sent; the others are sent all the same.
inline bool playTuioFrames(TuioSender& tuio, const std::vector<TuioFrame>& frames)
{
    if (frames.empty())
        return true;
    QEventLoop loop;
    bool sent = true;
    std::size_t next = 0;
    std::function<void()> send = [&] {
        sent = tuio.frame(frames[next].second) && sent;
        if (++next == frames.size())
            loop.quit();
        else
            QTimer::singleShot(frames[next].first, &loop, send);
    };
    QTimer::singleShot(frames.front().first, &loop, send);
    loop.exec();
    return sent;
}

} // namespace QxTest
