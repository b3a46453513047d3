#pragma once
// The calling thread's current COM error object, reduced to what the receiver
// reads of it: its description (UTF-16).
#include <optional>
#include <string>

namespace Platform {

// SetErrorInfo: replaces the thread's error object; nullopt clears it.
void setComErrorInfo(std::optional<std::u16string> description);
// GetErrorInfo: takes the thread's error object (the thread's slot is cleared,
// as COM does); nullopt when there is none.
std::optional<std::u16string> takeComErrorInfo();

} // namespace Platform
