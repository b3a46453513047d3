#pragma once
// Binds one per-session window setting to its display window: the handler
// owns the setting's key and, when the setting changes, applies it to the
// window. The nine kinds are the window's nine settings.
#include <QObject>

#include <string>

namespace Utilities {
class QProperty;
}

namespace Receiver {

class DisplayViewWindow;

class DisplayViewWindowHandler : public QObject
{
    Q_OBJECT
public:
    enum Kind {
        HighlightColor,
        IsHighlightColorEnabled,
        IsRemoteDisplayWindowVisible,
        ScrollBarIsEnabled,
        ScrollX,
        ScrollY,
        LensIsEnabled,
        RemoteDisplayWindowX,
        RemoteDisplayWindowY,
    };

    // The key is made from the template and the session id of the window's
    // display view.
    DisplayViewWindowHandler(Kind kind, DisplayViewWindow* window, int sessionId);

    Kind kind() const { return m_kind; }
    // "Session.#.RemoteDisplayWindow.X" and its kin.
    static const char* keyTemplate(Kind kind);
    static const char* defaultValue(Kind kind);
    // Type code of the setting: 0 bool, 1 int, 2 text.
    static int typeCode(Kind kind);
    // The whole key ("Qxreceiver.Session.3.RemoteDisplayWindow.X").
    const std::string& key() const { return m_key; }

    // "0.5 128 128 128" as alpha and red, green, blue; false when the text
    // does not hold four numbers.
    static bool parseHighlightColor(const QString& text, double& alpha, int& red, int& green, int& blue);

public slots:
    void slotPropertyHandler(const Utilities::QProperty& property);

private:
    Kind m_kind;
    DisplayViewWindow* m_window;
    std::string m_key;
};

} // namespace Receiver
