#pragma once
// Base of the system's own exceptions: one message, returned by what().
#include <exception>
#include <iosfwd>
#include <string>

namespace Utilities {

class Exception : public std::exception {
public:
    Exception();
    explicit Exception(const std::string& message);
    ~Exception() override;

    const char* what() const noexcept override;

protected:
    void setMessage(const std::string& message) { m_message = message; }

private:
    std::string m_message;
};

// Writes what() to the stream.
std::ostream& operator<<(std::ostream& out, const Exception& e);
// Writes what() to a wide stream, decoding the UTF-8 message.
std::wostream& operator<<(std::wostream& out, const Exception& e);

} // namespace Utilities
