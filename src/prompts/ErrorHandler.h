#pragma once
// Reports an error to the user by its code: the code's message in a message
// box on the GUI thread, with the icon and caption of the code's kind. Without
// errorDialogsShown only codes 32 to 36 and 39 to 41 are shown. A sink set
// with setSink takes every report instead (the caller's thread, before any
// filtering). Call it on the GUI thread.
#include <QString>

#include <functional>

class QWidget;

namespace Receiver {

class ErrorHandler
{
public:
    using Sink = std::function<void(int code, QWidget* parent, bool synchronous)>;

    // How a code's box looks: its icon and caption.
    enum class Kind { Information = 1, Warning = 2, Critical = 3 };

    static void reportError(int code, QWidget* parent, bool synchronous);
    // The code's rich-text message, translated sentence by sentence; empty
    // for an unknown code.
    static QString message(int code);
    // The code's kind; information for a code without one of its own.
    static Kind kind(int code);
    static void setSink(Sink sink);
};

} // namespace Receiver
