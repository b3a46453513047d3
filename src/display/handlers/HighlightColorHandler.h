#pragma once
// The handler of a session's "RemoteDisplayWindow.HighlightColor": the tint of
// the display view's highlight, as alpha, red, green and blue.
#include "display/DisplayViewWindowHandlerString.h"

namespace Receiver {

class HighlightColorHandler : public DisplayViewWindowHandlerString
{
public:
    static constexpr const char* kKey = "Session.#.RemoteDisplayWindow.HighlightColor";
    static constexpr const char* kDefault = "0.5 128 128 128";

    explicit HighlightColorHandler(DisplayViewWindow* window);

    // "0.5 128 128 128": the text split at spaces (empty parts dropped), the
    // first number read as a decimal fraction, the next three as decimal
    // integers, each from its leading digits and independent of the locale;
    // a missing or unreadable number gives 0.
    static void parse(const QString& text, double& alpha, int& red, int& green, int& blue);

    void updateUi(QString value) override;
    void updateProperty(QString value) override;
};

} // namespace Receiver
