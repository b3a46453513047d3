#pragma once
// A cursor plane could not be built from a shape's bytes.
#include <string>

namespace Cursors {

class CursorException
{
public:
    explicit CursorException(const std::string& message) : m_message(message) {}
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

} // namespace Cursors
