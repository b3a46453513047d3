#pragma once
// Catches the X protocol errors of one connection while an object of this
// class lives, instead of Xlib's default handler, which ends the process.
// Errors of other connections go on to the handler that was installed before.
// Traps are serialised process-wide and may nest (also for one connection: the
// innermost trap of the connection catches its errors); the handler installed
// before the outermost trap is installed again when that one ends.
typedef struct _XDisplay Display;

namespace Platform {

class XlibErrorTrap
{
public:
    explicit XlibErrorTrap(Display* display);
    ~XlibErrorTrap();

    XlibErrorTrap(const XlibErrorTrap&) = delete;
    XlibErrorTrap& operator=(const XlibErrorTrap&) = delete;

    // Waits for the server to handle every request sent so far and tells
    // whether any of them failed.
    bool syncAndCheck();
    // The error code of the first failed request, 0 when none failed.
    int errorCode() const;

private:
    Display* m_display;
    int m_errorCode = 0;
};

} // namespace Platform
