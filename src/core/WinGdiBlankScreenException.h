#pragma once
// A failure while blanking the screens or while checking that they can be blanked.
#include "core/Exception.h"

class WinGdiBlankScreenException : public Utilities::Exception
{
public:
    explicit WinGdiBlankScreenException(const std::string& message);
    ~WinGdiBlankScreenException() override;
};
