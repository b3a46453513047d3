/*
 * Hands the message unchanged to Utilities::Exception and adds no state.
 */
#include "core/WinGdiBlankScreenException.h"

WinGdiBlankScreenException::WinGdiBlankScreenException(const std::string& message)
    : Utilities::Exception(message)
{
}

WinGdiBlankScreenException::~WinGdiBlankScreenException() = default;
