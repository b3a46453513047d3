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
#include "support/ScriptedSender.h"

#include <IceUtil/UUID.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// Connects the device session to the scripted Sender's keyboard/mouse
// session, with a five-second time-out for its calls.
inline void connectToSender(const KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr& session,
                            const Ice::CommunicatorPtr& communicator, QxTest::ScriptedSender& sender)
{
    session->setTimeout(5000);
    session->connect(sender.proxyOn<KvrCore::SessionIceIntfPrx>(communicator, QxTest::ScriptedSender::keybdMouseName),
                     nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());
}

// The Sender's input records that `keep` lets through, once `last` is among
// them or after a minute (a hang guard); events are handled meanwhile.
inline std::vector<std::string> awaitInputRecords(QxTest::ScriptedSender& sender, const std::string& last,
                                                  const std::function<bool(const std::string&)>& keep = {})
{
    std::vector<std::string> texts;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        texts = sender.inputLog().texts();
        if (keep)
            texts.erase(std::remove_if(texts.begin(), texts.end(), [&](const std::string& t) { return !keep(t); }),
                        texts.end());
        if (std::find(texts.begin(), texts.end(), last) != texts.end())
            break;
    }
    return texts;
}

// Ends what a connected view's test set up: the registry's objects, the
// device session, the Sender and the communicator, in that order.
inline void closeSenderConnection(const KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr& session,
                                  QxTest::ScriptedSender& sender, const Ice::CommunicatorPtr& communicator)
{
    Zindra::ZindraRegistry::instance()->removeAll();
    if (session)
        session->shutdown();
    sender.shutdown();
    if (communicator)
        communicator->destroy();
}

} // namespace QxInputTest
