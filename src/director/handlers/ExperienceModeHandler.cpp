#include "director/handlers/ExperienceModeHandler.h"

namespace Receiver {

ExperienceModeHandler::ExperienceModeHandler(UIDirector* owner) : UIDirectorHandlerString(owner)
{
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

} // namespace Receiver
