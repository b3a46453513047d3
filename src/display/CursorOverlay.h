#pragma once
// Installs the cursor decorator while the remote cursor must be drawn into the
// picture (floor held elsewhere, game mode, touch virtual mouse) and works out
// the area to repaint when the drawn cursor moves.
#include "gestures/Rectangle.h"

#include <memory>

namespace Receiver {

class CursorDecorator;
class DecorationManager;
class DisplayModel;

class CursorOverlay
{
public:
    CursorOverlay(DecorationManager* manager, DisplayModel* model);

    void setSessionId(int id);
    bool isShown() const { return m_virtualMouse; }
    void setGameMode(bool on);
    void setVirtualMouse(bool on);
    // Adds or removes the cursor decorator. Answers whether the area of the
    // last drawn cursor must be repainted (the decorator was removed).
    bool updateInstallation();
    // The remote area that covers the cursor before and after its last move,
    // widened at scales below 1.0 so that the reduced cursor is erased whole.
    Utilities::Pixel::Rectangle repaintCursorArea();

    std::shared_ptr<CursorDecorator> cursorDecorator() const { return m_cursorDecorator; }

private:
    DecorationManager* m_decorationManager;
    DisplayModel* m_model;
    int m_sessionId = 0;
    bool m_virtualMouse = false;
    bool m_gameMode = false;
    std::shared_ptr<CursorDecorator> m_cursorDecorator;
    Utilities::Pixel::Rectangle m_previousRect;
    Utilities::Pixel::Rectangle m_currentRect;
};

} // namespace Receiver
