/*
 * Chooses the consumer factory for a session by asking the sender over Ice.
 * createConsumerFactoryWithSenderCapabilities takes the grid factory when the sender lists the
 * capability, the local property allows it and the enabling call succeeds; otherwise it takes the
 * UMC factory. The DXVA check on that second path decides just which log line is written, not the
 * factory. Further helpers count known H.264 decoder modes and turn result codes and GUIDs into
 * log text.
 */
#include "video/WindowsReceiverInterrogator.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "core/WinException.h"
#include "video/GridConsumerFactory.h"
#include "video/UmcConsumerFactory.h"

#include <Ice/Ice.h>

#include <cstring>
#include <map>
#include <sstream>

namespace MediaStream {

namespace {

// The table is built on the first call and shared afterwards. Codes not in it get their text from
// WinException in verifyApiResult.
const std::map<uint32_t, const char*>& direct3dErrors()
{
    static const std::map<uint32_t, const char*> table = {
        {0x8876086C, "D3DERR_INVALIDCALL - One or more arguments to the call are invalid"},
        {0x8876086A, "D3DERR_NOTAVAILABLE - Direct3DEx features are not supported (no WDDM driver is installed) or a "
                     "Direct3D 9 DLL was not found"},
        {0x8876017C, "D3DERR_OUTOFVIDEOMEMORY - GPU ran out of video memory when executing the operation"},
        {0x80041000, "DXVA2_E_NOT_INITIALIZED - The Direct3D device manager was not initialized. Make sure the device "
                     "was properly reset"},
        {0x80041001, "DXVA2_E_NEW_VIDEO_DEVICE - The device handle is invalid"},
        {0x80041003, "DXVA2_E_NOT_AVAILABLE - The Direct3D device does not support video acceleration"},
        {0x80070006, "The specified handle is not a Direct3D device handle."},
    };
    return table;
}

// Pairs a decoder GUID with the text logged when findDxvaH264DecoderModes meets it.
struct KnownProfile
{
    WindowsReceiverInterrogator::Guid guid;
    const char* text;
};

const KnownProfile kProfiles[] = {
    {{0x1b81be68, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}},
     "DXVA2_ModeH264_E (DXVA2_ModeH264_VLD_NoFGT) - H.264 variable-length decoder, no Film Grain Transform"},
    {{0x1b81be69, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}},
     "DXVA2_ModeH264_F (DXVA2_ModeH264_VLD_FGT) - H.264 variable-length decoder, Film Grain Transform"},
    {{0x604f8e68, 0x4951, 0x4c54, {0x88, 0xfe, 0xab, 0xd2, 0x5c, 0x15, 0xb3, 0xd6}},
     "DXVADDI_Intel_ModeH264_E - Intel Clearvideo"},
};

bool sameGuid(const WindowsReceiverInterrogator::Guid& a, const WindowsReceiverInterrogator::Guid& b)
{
    // Comparing field by field keeps any padding in the struct out of the result. data4 is an
    // array member, so sizeof gives its full length, not that of a pointer.
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

// Whether the ";"-separated capability list holds the token.
bool listsCapability(const std::string& capabilities, const std::string& token)
{
    std::istringstream list(capabilities);
    std::string item;
    // Items must match exactly, with no trimming or prefix match: "captype:grid2" or an item with
    // a leading space does not count as "captype:grid".
    while (std::getline(list, item, ';'))
        if (item == token)
            return true;
    return false;
}

std::string interrogatorErrorText(const IceUtil::Exception& e)
{
    std::ostringstream text;
    // Streaming the exception uses Ice's own printing, which lets the concrete exception type add
    // its details.
    text << e;
    return text.str();
}

} // namespace

WindowsReceiverInterrogator::WindowsReceiverInterrogator(void* window, ConsumerFactoryBase::AdapterSource adapters)
    : window(window), m_adapters(std::move(adapters))
{
    QX_LOG_DEBUG("WindowsReceiverInterrogator - ctor");
}

WindowsReceiverInterrogator::~WindowsReceiverInterrogator()
{
    QX_LOG_DEBUG("WindowsReceiverInterrogator - dtor");
}

std::shared_ptr<ConsumerFactoryBase> WindowsReceiverInterrogator::createConsumerFactoryWithSenderCapabilities(
    int32_t sessionId, IStreamControlPrx streamControl, const Receiver::SenderCallCut& cut)
{
    const char* const prefix = "WindowsReceiverInterrogator::createConsumerFactoryWithSenderCapabilities";
    QX_LOG_DEBUG(prefix);
    // More than a query: when it returns true the sender has already been told to enable the grid
    // pipeline, so the grid factory has to follow.
    if (isGridPipelineSupported(streamControl, cut)) {
        QX_LOG_DEBUG(prefix << " - The sender supports the Grid pipeline");
        return GridConsumerFactory::create(sessionId, m_adapters);
    }
    if (isDxvaHardwareDecodeSupported())
        QX_LOG_DEBUG(prefix << " - DXVA hardware decoding is supported but using UMC");
    else
        QX_LOG_DEBUG(prefix << " - UMC is supported");
    return UmcConsumerFactory::create(sessionId, m_adapters);
}

bool WindowsReceiverInterrogator::isGridPipelineSupported(IStreamControlPrx streamControl,
                                                          const Receiver::SenderCallCut& cut)
{
    try {
        // Both remote calls are given to cut as a begin/end pair. In Ice the end function delivers
        // the result or throws the call's failure, which the handlers below turn into false.
        const std::string capabilities = cut.call(
            streamControl, [&](const Ice::CallbackPtr& done) { return streamControl->begin_getCapabilities(done); },
            [&](const Ice::AsyncResultPtr& call) { return streamControl->end_getCapabilities(call); });
        const bool useGpu = Receiver::getBoolProperty("ImageCodec.UseGPU");
        // Both conditions are needed before the sender's state is touched: with the capability
        // listed but ImageCodec.UseGPU off, the enabling call is not made.
        if (listsCapability(capabilities, "captype:grid") && useGpu) {
            cut.call(
                streamControl,
                [&](const Ice::CallbackPtr& done) { return streamControl->begin_enableGridPipeline(done); },
                [&](const Ice::AsyncResultPtr& call) { streamControl->end_enableGridPipeline(call); });
            // Reached once the enabling call has returned without throwing; a failure there gives
            // false, and the caller falls back to UMC.
            return true;
        }
        return false;
    } catch (const Ice::OperationNotExistException& e) {
        // This handler has to stand before the one for IceUtil::Exception, its base class, which
        // would otherwise catch it first. It covers a sender that does not know one of the two
        // operations.
        QX_LOG_DEBUG("WindowsReceiverInterrogator::isGridPipelineSupported - sender doesn't support Nvidia GRID : "
                     << interrogatorErrorText(e));
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("WindowsReceiverInterrogator::isGridPipelineSupported - " << interrogatorErrorText(e));
    }
    return false;
}

bool WindowsReceiverInterrogator::isDxvaHardwareDecodeSupported()
{
    QX_LOG_DEBUG("WindowsReceiverInterrogator::isDxvaHardwareDecodeSupported");
    if (!isWindowsVersionSupported())
        return false;
    if (!initializeDxvaApi()) {
        QX_LOG_DEBUG("WindowsReceiverInterrogator::isDxvaHardwareDecodeSupported - a problem occured initializing "
                     "DXVA API. Returning false ");
        return false;
    }
    dxvaDecodeSupported = false;
    return dxvaDecodeSupported;
}

bool WindowsReceiverInterrogator::isWindowsVersionSupported()
{
    return true;
}

bool WindowsReceiverInterrogator::initializeDxvaApi()
{
    QX_LOG_DEBUG("WindowsReceiverInterrogator::initializeDxvaApi");
    // No Direct3D on this platform: the device cannot be made.
    QX_LOG_DEBUG("WindowsReceiverInterrogator::initializeDxvaApi - Error executing Direct3DCreate9 call");
    return false;
}

// Returns how many entries match a known profile, not which ones. Duplicates count each time: a
// list with one known GUID twice and one unknown gives 2. A null list or a count of zero or less
// gives 0.
int WindowsReceiverInterrogator::findDxvaH264DecoderModes(const Guid* guids, int count)
{
    QX_LOG_DEBUG("WindowsReceiverInterrogator::findDxvaH264DecoderModes");
    if (count <= 0 || !guids)
        return 0;
    int found = 0;
    for (int i = 0; i < count; ++i) {
        const KnownProfile* known = nullptr;
        // The loop runs on after a match, which does no harm because the GUIDs in kProfiles differ
        // and at most one can match.
        for (const KnownProfile& profile : kProfiles)
            if (sameGuid(profile.guid, guids[i]))
                known = &profile;
        if (known) {
            QX_LOG_DEBUG("WindowsReceiverInterrogator::findDxvaH264DecoderModes - found hardware decoding support: "
                         << known->text);
            ++found;
        } else {
            QX_LOG_DEBUG("WindowsReceiverInterrogator::findDxvaH264DecoderModes - found unknown/unsupported decoding "
                         "mode: "
                         << guidText(guids[i]));
        }
    }
    return found;
}

bool WindowsReceiverInterrogator::verifyApiResult(uint32_t hr, const std::string& apiName)
{
    // Zero alone counts as success, so a nonzero success code such as S_FALSE (1) is logged and
    // gives false as well.
    if (hr == 0)
        return true;
    // The local table comes first, so its wording wins over the text from WinException for the
    // codes it lists.
    auto found = direct3dErrors().find(hr);
    std::string description =
        found != direct3dErrors().end() ? found->second : Utilities::WinException::getErrorMessage(hr);
    // Trailing line breaks would split the log entry. The empty test has to come first, since
    // back() on an empty string is undefined.
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r'))
        description.pop_back();
    std::ostringstream text;
    // std::hex affects numbers only, so code 0x80041001 is written as "0x80041001 - " followed by
    // its description.
    text << "WindowsReceiverInterrogator::verifyApiResult - Error executing " << apiName << " call. Error code: 0x"
         << std::hex << hr << " - " << description;
    QX_LOG_DEBUG(text.str());
    return false;
}

std::string WindowsReceiverInterrogator::guidText(const Guid& guid)
{
    std::ostringstream text;
    // The casts make the bytes print as numbers instead of characters. Nothing is padded with
    // zeros: the first entry of kProfiles gives 1b81be68-a0c7-11d3-b984-0c04f2e73c5, its byte 0x00
    // showing as a single 0.
    text << std::hex << guid.data1 << "-" << guid.data2 << "-" << guid.data3 << "-" << unsigned(guid.data4[0])
         << unsigned(guid.data4[1]) << "-";
    for (int i = 2; i < 8; ++i)
        text << unsigned(guid.data4[i]);
    return text.str();
}

} // namespace MediaStream
