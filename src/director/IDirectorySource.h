#pragma once
// The Sender directory as the main window sees it in directory mode: the name
// of its source (the directory file, or the enterprise directory service) and
// the choice of another source. GUI thread only.
#include <QString>
#include <QStringList>

namespace Receiver {

class IDirectorySource
{
public:
    virtual ~IDirectorySource() = default;
    // The directory file name or the service's name.
    virtual QString getDirectory() const = 0;
    // Selects the source; with no arguments a file directory lets the user
    // pick the file.
    virtual void setDirectory(const QStringList& arguments) = 0;
};

} // namespace Receiver
