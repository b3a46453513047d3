/*
 * Carries the experience mode, a string, between the settings page, the sessions and the stored
 * setting. A check box click is turned into a mode and emitted as a signal, which the constructor
 * has connected to slotUiHandler of the same object. The enabled state depends on the locks, the
 * group handler and the sessions.
 */
#include "director/handlers/ExperienceModeHandler.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"
#include "director/handlers/ExperienceIsMutableHandler.h"
#include "session/IReceiverSession.h"

namespace Receiver {

ExperienceModeHandler::ExperienceModeHandler(UIDirector* owner) : UIDirectorHandlerString(owner)
{
    // Qt compares normalised signatures at run time, so QString here matches the signal's const
    // QString&. A changed parameter type has to be changed in these strings and in the destructor
    // too.
    connect(this, SIGNAL(signalAdjustImageQualityCheckBoxClicked(QString)), this,
            SLOT(slotUiHandler(QString)));
}

void ExperienceModeHandler::slotAdjustImageQualityCheckBoxClicked(bool on)
{
    Q_EMIT signalAdjustImageQualityCheckBoxClicked(on ? QStringLiteral("AdjustImageQuality")
                                                      : QStringLiteral("FixedImageQuality"));
}

ExperienceModeHandler::~ExperienceModeHandler()
{
    disconnect(this, SIGNAL(signalAdjustImageQualityCheckBoxClicked(QString)), this,
               SLOT(slotUiHandler(QString)));
}

void ExperienceModeHandler::updateUi(QString value)
{
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->setExperienceMode(value);
}

void ExperienceModeHandler::enableUi(bool enabled)
{
    ExperienceIsMutableHandler* group = m_owner->getExperienceIsMutableHandler();
    const bool on = enabled && getBoolProperty("Experience.IsMutable") && group &&
                    group->isAnySessionLossy() && isExperienceModeApplicable();
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->enableExperienceModeUi(on);
}

void ExperienceModeHandler::updateDomain(QString value)
{
    // Chosen per session: with the mode "AdjustBandwidth" a lossless session gets
    // "FixedImageQuality" while a lossy one beside it gets "AdjustBandwidth".
    for (IReceiverSession* session : m_owner->getSessions())
        session->setExperienceMode(session->isCodecLossless() ? QStringLiteral("FixedImageQuality") : value);
}

void ExperienceModeHandler::updateProperty(QString value)
{
    // The comparison is case sensitive; other text is only logged, and the stored mode stays as it
    // was.
    if (value == QLatin1String("FixedImageQuality") || value == QLatin1String("AdjustImageQuality") ||
        value == QLatin1String("AdjustBandwidth")) {
        setQStringProperty(kKey, value);
        return;
    }
    QX_LOG_ERROR("ExperienceModeHandler::updateProperty - invalid experience mode " << value.toStdString());
}

bool ExperienceModeHandler::isExperienceModeApplicable()
{
    // Unconnected sessions have no say: with none connected the result is true, with one connected
    // but unsupporting session it is false, and a single supporting one is enough.
    bool anyConnected = false;
    for (IReceiverSession* session : m_owner->getSessions()) {
        if (!session->isConnected())
            continue;
        anyConnected = true;
        if (session->isExperienceModeSupported())
            return true;
    }
    return !anyConnected;
}

} // namespace Receiver

#include "moc_ExperienceModeHandler.cpp"
