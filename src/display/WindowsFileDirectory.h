#pragma once
// The file directory that asks the system for the logged-on user.
#include "display/FileDirectory.h"

#include <functional>
#include <string>

namespace Receiver {

class WindowsFileDirectory : public FileDirectory
{
    Q_OBJECT
public:
    // Answers the user's name as "DOMAIN\user"; false when it cannot.
    using NameLookup = std::function<bool(std::string&)>;

    explicit WindowsFileDirectory(NameLookup lookup = {});
    ~WindowsFileDirectory() override;

    // The one Windows file directory of the process, or null.
    static WindowsFileDirectory* instance();

    bool getUserName() override;

private:
    NameLookup m_lookup;
};

} // namespace Receiver
