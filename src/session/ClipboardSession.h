#pragma once
// The clipboard sub-session of a connected session: holds the clipboard
// device session and adds it to the clipboard manager.
#include "session/DeviceSubSession.h"

#include <string>

namespace Receiver {

class ClipboardSession : public DeviceSubSession
{
public:
    explicit ClipboardSession(IReceiverSession* session);
    ~ClipboardSession() override;

    virtual void enable(bool on);
    // The filter for every clipboard end, remote and local.
    virtual void setFilter(std::string filter);

    // Whether the clipboard hook library loads from the program's folder.
    static bool isSupported();
    // The library's file name and the folder it is looked for in (tests).
    static std::string libraryPath();
    static void setLibraryFolder(const std::string& folder);

protected:
    std::string removalFailureText() const override;
};

} // namespace Receiver
