#pragma once
// The client side of a token-exchange security mechanism, as the
// Windows-credentials authentication drives it: acquire outbound
// credentials, then produce one token per step from the peer's last reply
// until the mechanism reports completion. Statuses keep the security-package
// values: 0 complete, the positive "continue"/"complete" values below, and
// negative values for failures.
//
// The process default is the model mechanism (ModelSspiClient); a test or a
// build with another mechanism installs its own maker with setMaker.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

class SspiClient
{
public:
    static constexpr std::int32_t statusOk = 0;
    static constexpr std::int32_t statusContinueNeeded = 0x00090312;
    static constexpr std::int32_t statusCompleteNeeded = 0x00090313;
    static constexpr std::int32_t statusCompleteAndContinue = 0x00090314;
    static constexpr std::int32_t statusLogonDenied = static_cast<std::int32_t>(0x8009030C);
    static constexpr std::int32_t statusBufferTooSmall = static_cast<std::int32_t>(0x80090321);

    using Maker = std::function<std::unique_ptr<SspiClient>()>;

    virtual ~SspiClient();

    // Acquires the credentials of the local user; 0 on success, with the
    // user's name.
    virtual std::int32_t acquireCredentials(std::string& userName) = 0;
    // One step towards the target: `input` is the peer's last token (empty in
    // the first step); the mechanism writes at most `capacity` bytes of its
    // next token to `output`.
    virtual std::int32_t initializeSecurityContext(const std::string& target, const std::vector<std::uint8_t>& input,
                                                   std::vector<std::uint8_t>& output, std::size_t capacity) = 0;
    // Completes the token after a "complete" status; 0 on success.
    virtual std::int32_t completeAuthToken(std::vector<std::uint8_t>& token) = 0;
    // Drops the context the steps have built; the next step starts a new one.
    virtual void deleteSecurityContext() = 0;

    static std::unique_ptr<SspiClient> create();
    // An empty maker restores the model mechanism.
    static void setMaker(Maker maker);
};

} // namespace Platform
