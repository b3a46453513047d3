#pragma once
// The Sender's pen values of the process, kept in the object registry as
// "PenSenderData". A session's pen sub-session drops it; the session makes
// one with (0, 0, 0), pen disabled, when it makes the pen system and finds
// none.
#include "core/ZindraObjectT.h"
#include "pen/SenderData.h"

namespace Receiver {

class PenSenderData : public Pen::Receiver::SenderData, public Zindra::ZindraObjectT<PenSenderData>
{
public:
    ZINDRA_NAME("PenSenderData")

    // Makes and registers the record. Throws the registry's
    // RegistryNotFoundException when one is registered.
    static std::shared_ptr<PenSenderData> create(int32_t value1, int32_t value2, int32_t value3);

    ~PenSenderData() override;

private:
    PenSenderData(int32_t value1, int32_t value2, int32_t value3);
};

} // namespace Receiver
