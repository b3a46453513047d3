#pragma once
// Thrown by the object registry when a looked-up key is missing and when
// `create` finds its key already taken. Holds one message, returned by what().
#include <exception>
#include <string>

namespace Zindra {

class RegistryNotFoundException : public std::exception
{
public:
    explicit RegistryNotFoundException(const std::string& message);
    ~RegistryNotFoundException() override;

    const char* what() const noexcept override;

private:
    std::string m_message;
};

} // namespace Zindra
