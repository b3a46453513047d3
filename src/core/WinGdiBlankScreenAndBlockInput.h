#pragma once
// Screen blanking together with the check that the machine allows gamma ramps
// as extreme as a black one.
#include "core/WinGdiBlankScreen.h"

class WinGdiBlankScreenAndBlockInput : public WinGdiBlankScreen
{
public:
    using WinGdiBlankScreen::WinGdiBlankScreen;

    // Passes when the machine setting "GdiIcmGammaRange" under
    // HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ICM is
    // one byte of 0xFF; raises WinGdiBlankScreenException otherwise.
    void setupForBlankMode();
};
