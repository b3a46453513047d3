#pragma once
// Emits the clipboard end's signalSetFilter with its remote party's format filter and the end's name.
#include "clipboard/IAsyncOperation.h"
#include "clipboard/IClipboard.h"

#include <string>

namespace KvrClipboard {

class MgrSetFilter : public IAsyncOperation
{
public:
    // A null clipboard raises IceUtil::NullHandleException when executed.
    explicit MgrSetFilter(const IClipboardPtr& clipboard);

    void setFilter(std::string filter);
    void execute() override;

private:
    IClipboardPtr m_clipboard;
    std::string m_filter;
};

} // namespace KvrClipboard
