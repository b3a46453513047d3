#pragma once
// The one way by which everything that produces input for a display view
// reaches the Sender and the user interface: key messages pass the
// sticky-key filter on their way to the transport; mode changes notify the
// user interface and switch the router's controllers in a fixed order.
//
//   auto facade = std::make_shared<InputSystemFacade>(transport, ui);
//   facade->setInputRouterOperator(routerOperator);
//   facade->setZoomCalculator(zoom);
//   facade->setStickyKeyFilter(std::make_shared<StickyKeyFilter>());
//   facade->setSessionId(id);
//
// The router operator holds the controllers, which hold the facade, so the
// facade refers to the operator without owning it; the input system's owner
// keeps the operator (see InputSystemFactory). Without an operator the mode
// operations do nothing.
#include "input/IInputSystemFacade.h"
#include "input/InputRouterOperator.h"
#include "input/InputSystemToTransportAdapter.h"
#include "input/InputSystemToUiAdapter.h"
#include "input/SpecialKeySequenceControl.h"
#include "input/StickyKeyFilter.h"

#include <QPoint>

#include <memory>
#include <vector>

namespace Receiver {

class ZoomCalculator;

class InputSystemFacade : public IInputSystemFacade, public SpecialKeySequenceControl
{
public:
    InputSystemFacade(std::shared_ptr<InputSystemToTransportAdapter> transportAdapter,
                      std::shared_ptr<InputSystemToUiAdapter> uiAdapter);
    ~InputSystemFacade() override;

    void setInputRouterOperator(const std::shared_ptr<InputRouterOperator>& routerOperator);
    void setZoomCalculator(const std::shared_ptr<ZoomCalculator>& zoomCalculator);
    void setStickyKeyFilter(const std::shared_ptr<StickyKeyFilter>& filter);
    void setSessionId(int sessionId);

    // IInputSystemFacade
    void handlePenData(const std::shared_ptr<PenData>& data) override;
    bool handleMsg(const MSG& msg) override;
    void stickyKeyEvent(const MSG& msg) override;
    void suspendStickyKeys() override;
    void resumeStickyKeys() override;
    void resetStickyKeys() override;
    void reloadGestureMappings() override;

    // SpecialKeySequenceControl
    void addSpecialKeySequence(const std::string& sequenceText, int id) override;
    void removeSpecialKeySequence(int id) override;
    void enableSendFirstKeyInSequence() override;
    void disableSendFirstKeyInSequence() override;
    void enableKeyRepeat() override;
    void disableKeyRepeat() override;

    int getSessionId() const;
    void synchronizeLockKeys();
    // The transport's keyboard/mouse device session arrived while the view
    // has the focus: what the focus-in sent before it arrived, and so never
    // reached the Sender, goes out now (the lock keys' states and the keys
    // the sticky latches hold down).
    void transportJoinedFocusedView();
    void releaseKeysAndButtons();
    void sendCtrlAltDelete();
    void syncMouse(int x, int y);
    // The messages of one gesture response (a tap's move, press and release)
    // leave together between these two.
    void beginSendBatch();
    void endSendBatch();
    void handleSetupModeKey(unsigned short key);
    void enterSetupMode();
    void leaveSetupMode();
    // Game mode is the display view's: the game-mode mouse controller is on
    // the router's stack exactly while the view is in game mode.
    void enableGameMode();
    void disableGameMode();
    bool gameMode() const;
    // The view switched game mode itself (disconnection, setting): the
    // controllers follow.
    void viewGameModeChanged(bool on);
    void enableVirtualMouse();
    void disableVirtualMouse();
    void centerCursor();
    void gestureTriggered(int gestureId);
    void handleConnectionOk();
    void handleConnectionWarning();
    void handleDisconnected();
    void beginZoom();
    void zoom(double factor, int x, int y);
    void endZoom();
    void pan(double dx, double dy);
    QPoint mapToRemote(const QPoint& point) const;

private:
    void send(const std::vector<MSG>& messages);
    std::shared_ptr<InputRouterOperator> routerOperator() const { return m_inputRouterOperator.lock(); }

    std::shared_ptr<InputSystemToTransportAdapter> m_transportAdapter;
    std::shared_ptr<InputSystemToUiAdapter> m_uiAdapter;
    std::weak_ptr<InputRouterOperator> m_inputRouterOperator;
    std::shared_ptr<ZoomCalculator> m_zoomCalculator;
    std::shared_ptr<StickyKeyFilter> m_stickyKeyFilter;
    int m_sessionId = 0;
};

} // namespace Receiver
