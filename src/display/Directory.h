#pragma once
// The directory that tells which Senders the logged-on user may reach: a
// directory file or an enterprise directory service. All calls on the GUI
// thread. Failures are thrown as the KvrEs directory exceptions.
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

namespace Receiver {

class Directory : public QWidget
{
    Q_OBJECT
public:
    Directory() : QWidget(nullptr) {}

    // Where the directory is: the directory file's path, or the list of
    // directory servers.
    virtual void setDirectory(QStringList locations) = 0;
    // The current location, as shown to the user.
    virtual QString getDirectory() = 0;
    // The Sender host names of the logged-on user, UTF-8, in directory
    // order; never empty on success.
    virtual std::vector<std::string> getHostNames() = 0;
    // Drops and renews any remote session.
    virtual void invalidateProxy() = 0;
    // Determines the user (and domain) to look up; false when it cannot.
    virtual bool getUserName() = 0;
};

} // namespace Receiver
