/*
 * Implements a pen system that ignores its input: apart from create(), the constructor and the
 * destructor, the functions have empty bodies and keep no state. They can therefore be called in
 * any order and any number of times.
 */
#include "pen/ReceiverPenSystem.h"

namespace Receiver {

// The parameters are unnamed because none is read; neither the view nor the sender data reaches
// the new object.
std::shared_ptr<ReceiverPenSystem> ReceiverPenSystem::create(QWidget*, int, bool, bool, const QRect&,
                                                             const QRect&, const QRect&,
                                                             std::shared_ptr<PenSenderData>,
                                                             std::shared_ptr<Pen::Receiver::PenNativeData>)
{
    return Zindra::ZindraObjectT<ReceiverPenSystem>::create(new ReceiverPenSystem);
}

ReceiverPenSystem::ReceiverPenSystem() = default;

ReceiverPenSystem::~ReceiverPenSystem() = default;

// The pointer is not stored, so the view may be destroyed without telling this object.
void ReceiverPenSystem::attachDisplayView(QWidget*) {}

void ReceiverPenSystem::sessionCreated() {}

void ReceiverPenSystem::sessionDisconnected() {}

void ReceiverPenSystem::setScreenGeometry(int32_t, int32_t, int32_t, int32_t) {}

void ReceiverPenSystem::setViewOrigin(int32_t, int32_t) {}

void ReceiverPenSystem::setVisibleRect(int32_t, int32_t, int32_t, int32_t) {}

void ReceiverPenSystem::setHandleRect(int32_t, int32_t, int32_t, int32_t) {}

void ReceiverPenSystem::refresh() {}

void ReceiverPenSystem::windowMinimized() {}

void ReceiverPenSystem::windowRestored() {}

void ReceiverPenSystem::viewFocused() {}

void ReceiverPenSystem::viewUnfocused() {}

void ReceiverPenSystem::sessionEnded() {}

void ReceiverPenSystem::setOption(const std::string&, int32_t) {}

void ReceiverPenSystem::start() {}

void ReceiverPenSystem::stop() {}

// One body overrides the function of the same signature in both interfaces, so a call through
// either base ends here.
void ReceiverPenSystem::handlePenInput(std::shared_ptr<PenData>) {}

void ReceiverPenSystem::handlePenDevice(std::shared_ptr<PenData>) {}

} // namespace Receiver
