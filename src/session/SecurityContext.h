#pragma once
// The local side of a token exchange: the mechanism with the local user's
// outbound credentials, and a pool of two token buffers of 12000 bytes that
// each step takes from and gives back (last given back, first taken).
#include "platform/SspiClient.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace SecurityNS {

struct TokenBuffer
{
    static constexpr std::size_t capacity = 12000;
    std::size_t length = 0;
    std::array<std::uint8_t, capacity> data{};
};

class SecurityContext
{
public:
    // Acquires the credentials; BadCredentialsException when that fails.
    explicit SecurityContext(std::unique_ptr<Platform::SspiClient> client);
    virtual ~SecurityContext();

    SecurityContext(const SecurityContext&) = delete;
    SecurityContext& operator=(const SecurityContext&) = delete;

    std::size_t freeBufferCount() const { return m_pool.size(); }
    const std::string& credentialUserName() const { return m_userName; }

protected:
    // Null when the pool is empty.
    TokenBuffer* takeBuffer();
    // Null is ignored.
    void giveBack(TokenBuffer* buffer);

    std::unique_ptr<Platform::SspiClient> m_client;

private:
    std::string m_userName;
    std::array<TokenBuffer, 2> m_buffers;
    std::vector<TokenBuffer*> m_pool;
};

} // namespace SecurityNS
