/*
 * Layers the receiver's settings: the defaults from its settings table go in first, then the file
 * is loaded. A restore rewrites the file from the template, deletes the per-user registry keys and
 * reloads, in that order.
 */
#include "configurator/ReceiverPropertyAdapter.h"

#include "app/SettingDefinition.h"
#include "core/WinRegistryException.h"
#include "core/WinSystemRegistry.h"

#include <iostream>

namespace ConfigApp {

const char* const ReceiverPropertyAdapter::kFileName = "qxreceiverconfig";

ReceiverPropertyAdapter::ReceiverPropertyAdapter(const std::string& fileName, QObject* parent)
    : PropertyAdapter(fileName, parent)
{
}

ReceiverPropertyAdapter::~ReceiverPropertyAdapter() = default;

void ReceiverPropertyAdapter::initialize()
{
    loadDefaults();
    load();
}

void ReceiverPropertyAdapter::loadDefaults()
{
    const std::string prefix = "Qxreceiver.";
    for (const Receiver::SettingDefinition& definition : Receiver::getSettingDefinitions()) {
        setDefault(prefix + definition.shortName, definition.defaultValue);
        // A lockable setting X gets two defaults: "Qxreceiver.X" and "Qxreceiver.X.IsMutable".
        if (definition.hasLock)
            setDefault(prefix + definition.shortName + ".IsMutable", "1");
    }
}

void ReceiverPropertyAdapter::restoreDefaultConfigFile()
{
    if (writeTemplate()) {
        deleteUserSettings();
        reloadFromTemplate();
    }
    // Emitted on both paths, so the signal alone does not tell that the template was written.
    Q_EMIT restoreCompleted();
}

void ReceiverPropertyAdapter::deleteUserSettings()
{
    try {
        // A registry exception ends here, so the restore still reloads the file and emits its
        // signal.
        Utilities::WinSystemRegistry().deleteRegistryKeyForAllUsers(u"Qxview Receiver", u"SOFTWARE\\Vexholm\\");
    } catch (const Utilities::WinRegistryException& e) {
        std::cout << e.what() << std::endl;
    }
}

} // namespace ConfigApp

#include "moc_ReceiverPropertyAdapter.cpp"
