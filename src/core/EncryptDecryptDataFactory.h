#pragma once
// Makes the protection object of a password format: "CryptProtectData" the
// user-bound protection, "XOR" the legacy reader (exact, case-sensitive names).
#include "core/IEncryptDecryptData.h"

#include <memory>
#include <string>

namespace Utilities {

// Throws Utilities::Exception for any other name.
std::unique_ptr<IEncryptDecryptData> createEncryptDecryptData(const std::wstring& method);

} // namespace Utilities
