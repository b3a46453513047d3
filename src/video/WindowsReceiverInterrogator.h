#pragma once
// Chooses between the grid and the software receive pipeline: the grid one
// when the Sender lists "captype:grid", "ImageCodec.UseGPU" is on and the
// Sender accepts enableGridPipeline; the software one otherwise. The local
// hardware-decode probe only picks a log line; this platform has none, so
// it answers "not supported".
#include "video/ConsumerFactoryBase.h"
#include "video/ReceiverPlatformInterrogatorBase.h"

#include <cstdint>
#include <string>

namespace MediaStream {

class WindowsReceiverInterrogator : public ReceiverPlatformInterrogatorBase
{
public:
    // A decoder profile identifier as the probe lists them.
    struct Guid
    {
        uint32_t data1;
        uint16_t data2;
        uint16_t data3;
        uint8_t data4[8];
    };

    // adapters: those the created factory serves on (the facade's when empty).
    explicit WindowsReceiverInterrogator(void* window = nullptr,
                                         ConsumerFactoryBase::AdapterSource adapters = ConsumerFactoryBase::AdapterSource());
    ~WindowsReceiverInterrogator() override;

    std::shared_ptr<ConsumerFactoryBase> createConsumerFactoryWithSenderCapabilities(
        int32_t sessionId, IStreamControlPrx streamControl,
        const Receiver::SenderCallCut& cut = Receiver::SenderCallCut()) override;

    bool isGridPipelineSupported(IStreamControlPrx streamControl,
                                 const Receiver::SenderCallCut& cut = Receiver::SenderCallCut());
    bool isDxvaHardwareDecodeSupported();
    bool isWindowsVersionSupported();
    bool initializeDxvaApi();
    int findDxvaH264DecoderModes(const Guid* guids, int count);
    static bool verifyApiResult(uint32_t hr, const std::string& apiName);
    // Lower-case hexadecimal without leading zeros: data1-data2-data3-b0b1-b2…b7.
    static std::string guidText(const Guid& guid);

private:
    bool dxvaDecodeSupported = false;
    void* window;
    ConsumerFactoryBase::AdapterSource m_adapters;
};

} // namespace MediaStream
