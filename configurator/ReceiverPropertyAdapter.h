#pragma once
// The property adapter of the receiver's configuration file: the file
// "qxreceiverconfig" in the current folder, the defaults of the receiver's own
// settings table (with "1" for every lock companion), and a restore that also
// removes every user's per-user receiver settings.
#include "configurator/PropertyAdapter.h"

namespace ConfigApp {

class ReceiverPropertyAdapter : public PropertyAdapter
{
    Q_OBJECT
public:
    static const char* const kFileName;

    explicit ReceiverPropertyAdapter(const std::string& fileName = kFileName, QObject* parent = nullptr);
    ~ReceiverPropertyAdapter() override;

    void initialize() override;

public slots:
    // Called only once the user has confirmed it: writes the template, then
    // removes the per-user settings, then reads the file again. When the
    // template cannot be written nothing is removed.
    void restoreDefaultConfigFile() override;

protected:
    void loadDefaults() override;
    // Removes the receiver's per-user settings of every user profile the
    // process may reach; a failure is written to the standard output.
    virtual void deleteUserSettings();
};

} // namespace ConfigApp
