#pragma once
// The base of the gesture responses: the messages (Windows message ids, or a
// virtual-key code) and wheel factors a response sends, and the forging of
// mouse, wheel and key messages from them. execute runs the response's own
// part and lets nothing escape: a response that cannot reach what it needs
// (no input system, no zoom calculator) logs an ERROR line and reports the
// gesture as not taken, since it runs inside a Qt event handler.
#include "input/GestureResponseContext.h"
#include "input/IGestureResponse.h"
#include "platform/WinMessage.h"

#include <QPoint>
#include <QPointF>

#include <cstdint>
#include <vector>

namespace Receiver {

class GestureResponse : public IGestureResponse
{
public:
    // name: the class name, for the log.
    explicit GestureResponse(const char* name);

    bool execute(QGesture* gesture, GestureResponseContext* context) final;

    void addMessage(uint32_t value) { m_messages.push_back(value); }
    void addWheelFactor(int16_t value) { m_wheelFactors.push_back(value); }
    const std::vector<uint32_t>& messages() const { return m_messages; }
    const std::vector<int16_t>& wheelFactors() const { return m_wheelFactors; }

    // Virtual-key codes a key message may carry.
    static bool isSendableKey(uint32_t key) { return key >= 1 && key <= 254; }

protected:
    // The response's own part; context has an input system.
    virtual bool run(QGesture* gesture, GestureResponseContext& context) = 0;

    // The gesture's "displacement" property, (0, 0) without one.
    static QPointF displacement(const QGesture* gesture);
    // A screen point of the gesture in view coordinates: mapFromGlobal on the
    // view, truncated.
    static QPoint viewPoint(const QPointF& screenPoint, const GestureResponseContext& context);
    // The gesture's hot spot on the remote desktop.
    static QPoint remoteHotSpot(const QGesture* gesture, const GestureResponseContext& context);
    // Mouse message at (x, y): lParam and the point from (x, y), wParam the
    // button of a left or right press or release, else the button state.
    static MSG mouseMessage(uint32_t message, const QPoint& point, const GestureResponseContext& context);
    static MSG wheelMessage(int16_t delta, const QPoint& point, const GestureResponseContext& context);
    // WM_KEYDOWN or WM_KEYUP of the key.
    static MSG keyMessage(uint32_t message, uint32_t key, const GestureResponseContext& context);
    // The first value of the messages, 0 when there is none.
    uint32_t firstMessage() const { return m_messages.empty() ? 0 : m_messages.front(); }
    int16_t firstWheelFactor() const { return m_wheelFactors.empty() ? 0 : m_wheelFactors.front(); }
    const char* name() const { return m_name; }

private:
    const char* m_name;
    std::vector<uint32_t> m_messages;
    std::vector<int16_t> m_wheelFactors;
};

} // namespace Receiver
