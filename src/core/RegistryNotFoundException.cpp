/*
 * Keeps its own copy of the message, so the pointer from what() lasts as long as the exception.
 */
#include "core/RegistryNotFoundException.h"

namespace Zindra {

RegistryNotFoundException::RegistryNotFoundException(const std::string& message) : m_message(message) {}

RegistryNotFoundException::~RegistryNotFoundException() = default;

const char* RegistryNotFoundException::what() const noexcept
{
    return m_message.c_str();
}

} // namespace Zindra
