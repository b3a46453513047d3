#pragma once
// Emits the clipboard end's signalUpdate with a format list from its remote party.
#include "clipboard/IAsyncOperation.h"
#include "clipboard/IClipboard.h"

#include <string>
#include <vector>

namespace KvrClipboard {

class MgrUpdate : public IAsyncOperation
{
public:
    // A null clipboard raises IceUtil::NullHandleException when executed.
    explicit MgrUpdate(const IClipboardPtr& clipboard);

    void setFormats(std::vector<std::string> formats);
    void execute() override;

private:
    IClipboardPtr m_clipboard;
    std::vector<std::string> m_formats;
};

} // namespace KvrClipboard
