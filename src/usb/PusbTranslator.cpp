/*
 * Swaps 64-bit handles for 32-bit tokens with a pair of maps per device key, one the inverse of
 * the other. translateControl opens and drops the pairs as control messages pass, narrowHandle
 * adds entries on first sight of a handle, and widenHandle only looks them up. A handle must
 * therefore have been narrowed before its token can be widened.
 */
#include "usb/PusbTranslator.h"

#include "usb/LittleEndian.h"
namespace KvrUsb {

namespace {

// Control message fields (unaligned, from the start of the message).
const std::size_t kCommandClassOffset = 18;
const std::size_t kCommandOffset = 22;
const std::size_t kControlKeyOffset = 26;
// The last field read starts at 26 and is 4 bytes wide, so 30 bytes cover all the reads.
const std::size_t kControlLength = 30;
const std::uint32_t kHandleTableClass = 4;
const std::uint32_t kCreateTable = 1;
const std::uint32_t kDeleteTable = 2;
const std::uint32_t kTokenStep = 16;

} // namespace

PusbTranslator::PusbTranslator(std::size_t bufferSize, bool force) : UrbTranslator(bufferSize, force) {}

PusbTranslator::~PusbTranslator() = default;

const unsigned char* PusbTranslator::translateControl(const unsigned char* message, std::size_t size, int)
{
    if (!isTranslating() || message == nullptr || size < kControlLength)
        return message;
    if (readLe32(message + kCommandClassOffset) != kHandleTableClass)
        return message;
    const std::uint32_t command = readLe32(message + kCommandOffset);
    const std::uint32_t deviceKey = readLe32(message + kControlKeyOffset);
    // emplace leaves an existing table alone, so a repeated create keeps the tokens already
    // issued.
    if (command == kCreateTable)
        m_tables.emplace(deviceKey, HandleTable());
    else if (command == kDeleteTable)
        m_tables.erase(deviceKey);
    return message;
}

std::uint32_t PusbTranslator::narrowHandle(std::uint32_t deviceKey, std::uint64_t handle)
{
    auto table = m_tables.find(deviceKey);
    if (table == m_tables.end() || handle == 0)
        return 0;
    HandleTable& pairs = table->second;
    auto known = pairs.tokens.find(handle);
    if (known != pairs.tokens.end())
        return known->second;
    // Each step passes a token already issued (or 0), so the walk is at most
    // one longer than the table.
    std::uint32_t token = static_cast<std::uint32_t>(handle);
    // If 0x1000 is taken, handle 0x200001000 starts at 0x1000 and gets 0x1010. The unsigned sum
    // wraps past the top, where 0 is skipped as well.
    while (token == 0 || pairs.handles.count(token) != 0)
        token += kTokenStep;
    // Both maps are filled together; widenHandle could not find the handle again from tokens
    // alone.
    pairs.tokens.emplace(handle, token);
    pairs.handles.emplace(token, handle);
    return token;
}

std::uint64_t PusbTranslator::widenHandle(std::uint32_t deviceKey, std::uint32_t value)
{
    auto table = m_tables.find(deviceKey);
    if (table == m_tables.end())
        return 0;
    auto known = table->second.handles.find(value);
    return known == table->second.handles.end() ? 0 : known->second;
}

} // namespace KvrUsb
