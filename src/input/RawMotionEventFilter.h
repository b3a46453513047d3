#pragma once
// Game mode's raw relative mouse motion under X: XInput2 raw motion of every
// pointer device, selected on the root window of the program's X connection,
// becomes a raw mouse record in the raw-input store and a WM_INPUT message
// (lParam = the record's handle) for the input controllers of the display
// view that has the keyboard focus. Fractions of a pixel are carried over to
// the next motion. Registered once per process; GUI thread only.
#include <QAbstractNativeEventFilter>

namespace Receiver {

class RawMotionEventFilter : public QAbstractNativeEventFilter
{
public:
    // Selects raw motion and installs the filter the first time; false when
    // the program has no X connection or the server has no XInput 2.
    static bool registerRawMouseInput();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    explicit RawMotionEventFilter(int xiOpcode) : m_xiOpcode(xiOpcode) {}

    int m_xiOpcode;
    double m_restX = 0;
    double m_restY = 0;
};

} // namespace Receiver
