#pragma once
// The directory of Senders (a directory file or the enterprise directory
// service). Failures are thrown as KvrEs::SetDirectoryException,
// FindDirectoryException, LookupUserNameException, LookupMySystemsException,
// LookupMySystemsNoneException, or Utilities::UnhandledIceException.
#include <QStringList>

#include <string>
#include <vector>

namespace Receiver {

class IDirectory
{
public:
    virtual ~IDirectory() = default;

    // The directory file name, or the enterprise directory service names.
    virtual void setDirectory(const QStringList& arguments) = 0;
    // The Sender host names for the current user.
    virtual std::vector<std::string> getHostNames() = 0;
};

} // namespace Receiver
