#pragma once
// Emits the clipboard end's signalRender with a format its remote party asks for.
#include "clipboard/IAsyncOperation.h"
#include "clipboard/IClipboard.h"

#include <string>

namespace KvrClipboard {

class MgrRender : public IAsyncOperation
{
public:
    // A null clipboard raises IceUtil::NullHandleException when executed.
    explicit MgrRender(const IClipboardPtr& clipboard);

    void setFormat(std::string format);
    void execute() override;

private:
    IClipboardPtr m_clipboard;
    std::string m_format;
};

} // namespace KvrClipboard
