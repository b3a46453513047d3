#pragma once
// The pen system of the process, kept in the object registry as
// "ReceiverPenSystem". The first connected session makes it; later sessions
// find it. It accepts everything it is told and does nothing with it: pen
// input is not sent to the Sender, and pen data records handed to it are
// released at once.
//
//   auto data = Receiver::PenSenderData::create(0, 0, 0);
//   auto pen = Receiver::ReceiverPenSystem::create(view, rate, forced, disabled, desktop, viewRect,
//                                                  penRect, data,
//                                                  std::make_shared<Pen::Receiver::PenNativeData>());
//   pen->sessionCreated();
#include "core/ZindraObjectT.h"
#include "pen/IPenLibraryDomain.h"
#include "pen/IPenLibraryFacade.h"
#include "pen/PenNativeData.h"
#include "pen/PenSenderData.h"

#include <QRect>

class QWidget;

namespace Receiver {

class ReceiverPenSystem : public Zindra::ZindraObjectT<ReceiverPenSystem>,
                          public Pen::Receiver::IPenLibraryDomain,
                          public Pen::Receiver::IPenLibraryFacade
{
public:
    ZINDRA_NAME("ReceiverPenSystem")

    // Makes and registers the pen system; its arguments are released unused.
    // Throws the registry's RegistryNotFoundException when one is registered.
    static std::shared_ptr<ReceiverPenSystem>
    create(QWidget* displayView, int eventRate, bool forcedRemoting, bool disabled, const QRect& desktop,
           const QRect& viewGeometry, const QRect& penArea, std::shared_ptr<PenSenderData> senderData,
           std::shared_ptr<Pen::Receiver::PenNativeData> nativeData);

    ~ReceiverPenSystem() override;

    virtual void attachDisplayView(QWidget* displayView);
    virtual void sessionCreated();
    virtual void sessionDisconnected();

    // IPenLibraryFacade
    void setScreenGeometry(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void setViewOrigin(int32_t x, int32_t y) override;
    void setVisibleRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void setHandleRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void refresh() override;
    void windowMinimized() override;
    void windowRestored() override;
    void viewFocused() override;
    void viewUnfocused() override;
    void sessionEnded() override;
    void setOption(const std::string& name, int32_t value) override;
    void start() override;
    void stop() override;
    // IPenLibraryDomain and IPenLibraryFacade
    void handlePenInput(std::shared_ptr<PenData> data) override;
    void handlePenDevice(std::shared_ptr<PenData> data) override;

protected:
    ReceiverPenSystem();
};

} // namespace Receiver
