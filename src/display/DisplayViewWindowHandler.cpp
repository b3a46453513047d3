#include "display/DisplayViewWindowHandler.h"

#include "app/UserProperties.h"
#include "core/QProperty.h"
#include "core/Singleton.h"
#include "display/DisplayViewWindow.h"

#include <QStringList>

namespace Receiver {

namespace {

struct Definition
{
    const char* key;
    const char* defaultValue;
    int type;
};

const Definition kDefinitions[] = {
    {"Session.#.RemoteDisplayWindow.HighlightColor", "0.5 128 128 128", 2},
    {"Session.#.RemoteDisplayWindow.IsHighlightColorEnabled", "0", 0},
    {"Session.#.RemoteDisplayWindow.IsVisible", "1", 0},
    {"Session.#.RemoteDisplayWindow.ScrollBar.IsEnabled", "1", 0},
    {"Session.#.RemoteDisplayWindow.ScrollX", "0", 1},
    {"Session.#.RemoteDisplayWindow.ScrollY", "0", 1},
    {"Session.#.RemoteDisplayWindow.Lens.IsEnabled", "0", 0},
    {"Session.#.RemoteDisplayWindow.X", "-11335577", 1},
    {"Session.#.RemoteDisplayWindow.Y", "-11335577", 1},
};

} // namespace

DisplayViewWindowHandler::DisplayViewWindowHandler(Kind kind, DisplayViewWindow* window, int sessionId)
    : QObject(window)
    , m_kind(kind)
    , m_window(window)
    , m_key(Utilities::Singleton<UserProperties>::instance()->makeSessionKey(keyTemplate(kind), sessionId))
{
}

const char* DisplayViewWindowHandler::keyTemplate(Kind kind)
{
    return kDefinitions[kind].key;
}

const char* DisplayViewWindowHandler::defaultValue(Kind kind)
{
    return kDefinitions[kind].defaultValue;
}

int DisplayViewWindowHandler::typeCode(Kind kind)
{
    return kDefinitions[kind].type;
}

bool DisplayViewWindowHandler::parseHighlightColor(const QString& text, double& alpha, int& red, int& green,
                                                   int& blue)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return false;
    bool ok[4];
    const double a = parts[0].toDouble(&ok[0]);
    const int r = parts[1].toInt(&ok[1]);
    const int g = parts[2].toInt(&ok[2]);
    const int b = parts[3].toInt(&ok[3]);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3])
        return false;
    alpha = a;
    red = r;
    green = g;
    blue = b;
    return true;
}

void DisplayViewWindowHandler::slotPropertyHandler(const Utilities::QProperty& property)
{
    switch (m_kind) {
    case HighlightColor:
        m_window->applyHighlightColor(property.slotGetValueAsQString());
        break;
    case IsHighlightColorEnabled:
        m_window->applyHighlightShown(property.slotGetValueAsBool());
        break;
    case IsRemoteDisplayWindowVisible:
        m_window->show();
        break;
    case ScrollBarIsEnabled:
        m_window->applyScrollBarsEnabled(property.slotGetValueAsBool());
        break;
    case ScrollX:
    case ScrollY:
        m_window->scrollToStoredPosition();
        break;
    case LensIsEnabled:
        break;
    case RemoteDisplayWindowX:
    case RemoteDisplayWindowY:
        m_window->applyStoredPosition();
        break;
    }
}

} // namespace Receiver
