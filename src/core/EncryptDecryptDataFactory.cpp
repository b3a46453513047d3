/*
 * Chooses the protection class by comparing the method name with two literals and gives the caller
 * sole ownership; an unmatched name throws, so null is never returned.
 */
#include "core/EncryptDecryptDataFactory.h"

#include "core/Exception.h"
#include "core/WinEncryptDecryptData.h"
#include "core/XorEncryptDecryptData.h"

namespace Utilities {

std::unique_ptr<IEncryptDecryptData> createEncryptDecryptData(const std::wstring& method)
{
    if (method == L"CryptProtectData")
        return std::make_unique<WinEncryptDecryptData>();
    if (method == L"XOR")
        return std::make_unique<XorEncryptDecryptData>();
    throw Exception("Utilities::createEncryptDecryptData: Invalid parameter.");
}

} // namespace Utilities
