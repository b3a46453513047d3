#pragma once
// The text a call throws, for the codecs' message checks.
#include <functional>
#include <string>

namespace CodecsTest {

// The std::string it throws, "C string: " and the text of a C string, or
// "(nothing thrown)".
inline std::string thrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return std::string("C string: ") + text;
    }
    return "(nothing thrown)";
}

} // namespace CodecsTest
