/*
 * Switches one cursor decorator in and out of the decoration manager and works out the remote area
 * that a cursor move touches. The two mode setters store a flag and call updateInstallation; a
 * change of floor owner takes effect at its next call. repaintCursorArea shifts the stored current
 * rectangle to the previous one, so call it once for each move.
 */
#include "display/CursorOverlay.h"

#include "core/ZindraRegistry.h"
#include "display/CursorDecorator.h"
#include "display/DecorationManager.h"
#include "display/DisplayModel.h"
#include "display/ZoomCalculator.h"

namespace Receiver {

CursorOverlay::CursorOverlay(DecorationManager* manager, DisplayModel* model)
    : m_decorationManager(manager), m_model(model), m_cursorDecorator(std::make_shared<CursorDecorator>(model))
{
    m_previousRect.clear();
    m_currentRect.clear();
}

void CursorOverlay::setSessionId(int id)
{
    m_sessionId = id;
    m_cursorDecorator->setSessionId(id);
}

void CursorOverlay::setGameMode(bool on)
{
    m_gameMode = on;
    updateInstallation();
}

void CursorOverlay::setVirtualMouse(bool on)
{
    m_virtualMouse = on;
    updateInstallation();
}

bool CursorOverlay::updateInstallation()
{
    if (!m_model->floorOwner() || m_gameMode || m_virtualMouse) {
        // The manager accepts duplicates, so without this test repeated calls would draw the
        // cursor more than once.
        if (!m_decorationManager->contains(m_cursorDecorator.get()))
            m_decorationManager->addDecorator(m_cursorDecorator);
        return false;
    }
    m_decorationManager->removeDecorator(m_cursorDecorator);
    return true;
}

Utilities::Pixel::Rectangle CursorOverlay::repaintCursorArea()
{
    m_previousRect = m_currentRect;
    m_currentRect = m_model->cursorPlacement().rectangle();
    Utilities::Pixel::Rectangle area;
    m_previousRect.unite(m_currentRect, area);
    // Stays 1.0, which skips the widening, when the session has no registered zoom calculator.
    double scale = 1.0;
    try {
        if (auto zoom = Zindra::ZindraRegistry::instance()->getById<ZoomCalculator>(m_sessionId))
            scale = zoom->scale();
    } catch (const Zindra::RegistryNotFoundException&) {
    }
    if (scale < 1.0 && scale > 0.0) {
        area.setWidth(static_cast<int>(area.width() / scale));
        area.setHeight(static_cast<int>(area.height() / scale));
        const Utilities::Pixel::Placement placement = m_model->cursorPlacement();
        // At scale 0.5 a hot spot x of 8 gives 16, and the area gains 16 on the left and on the
        // right.
        const int hx = static_cast<int>(placement.hotSpot.x / scale);
        const int hy = static_cast<int>(placement.hotSpot.y / scale);
        area.setCoords(area.left - hx, area.top - hy, area.right - hx + 2 * hx, area.bottom - hy + 2 * hy);
    }
    return area;
}

} // namespace Receiver
