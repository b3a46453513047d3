#pragma once
// A failure of the component layer carried as its HRESULT, for code that
// raises where the layer's functions return a code.
//
//   if (!text) throw Platform::ComException(E_OUTOFMEMORY);
#include "platform/ComResult.h"

#include <stdexcept>

namespace Platform {

class ComException : public std::runtime_error
{
public:
    explicit ComException(HRESULT result);
    HRESULT result() const noexcept { return m_result; }

private:
    HRESULT m_result;
};

// Throws ComException for a failed result; passes a success through.
HRESULT throwIfFailed(HRESULT result);

} // namespace Platform
