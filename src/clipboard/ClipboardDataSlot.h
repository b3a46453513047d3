#pragma once
// The slot of one clipboard end's signalSetData: hands the data to the
// clipboard manager together with the end it came from.
#include "clipboard/IClipboard.h"
#include "core/CSlotBase.h"

namespace KvrClipboard {

class ClipboardManager;

class ClipboardDataSlot : public KvrUtils::CSlotBase<const ClipboardData&>
{
public:
    ClipboardDataSlot(ClipboardManager* manager, IClipboard* source);
    ~ClipboardDataSlot() override;

    void invoke(const ClipboardData& data) override;

private:
    ClipboardManager* m_manager;
    IClipboard* m_source;
};

} // namespace KvrClipboard
