#pragma once
// The real input system of a display view over a connected keyboard/mouse
// session: the Qt adapter knows the view, the session's transport adapter
// sends to the device session, and the session's zoom calculator shows a
// 640x480 remote desktop at zoom 2.0 from the origin, so that the view point
// (x, y) is the remote point (x / 2, y / 2). The connection is reported OK.
#include "core/ZindraRegistry.h"
#include "display/DisplayView.h"
#include "display/ZoomCalculator.h"
#include "input/InputSystemFacade.h"
#include "input/InputSystemFactory.h"
#include "input/InputSystemToIceTransportAdapter.h"
#include "input/InputSystemToQtAdapter.h"
#include "input/WinKeybdMouseReceiverSessionIce.h"

#include <memory>

namespace QxInputTest {

struct ConnectedViewInput
{
    ConnectedViewInput(Receiver::DisplayView& view, int sessionId,
                       const KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr& session)
    {
        facade = Receiver::InputSystemFactory().createInputSystemFacade(view.inputControllers(), &view, sessionId);
        auto* registry = Zindra::ZindraRegistry::instance();
        registry->get<Receiver::InputSystemToQtAdapter>()->setDisplayViews({&view});
        registry->getById<Receiver::InputSystemToIceTransportAdapter>(sessionId)->setKeybdMouseSession(session);
        zoom = registry->getById<Receiver::ZoomCalculator>(sessionId);
        zoom->setFrameSize(640, 480);
        zoom->setViewportSize(640, 480);
        zoom->setScale(2.0, Utilities::Pixel::Point(0, 0));
        facade->handleConnectionOk();
    }

    std::shared_ptr<Receiver::InputSystemFacade> facade;
    std::shared_ptr<Receiver::ZoomCalculator> zoom;
};

} // namespace QxInputTest
