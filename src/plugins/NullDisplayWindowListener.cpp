/*
 * Accepts the display window's notifications and returns at once, keeping no state.
 */
#include "plugins/NullDisplayWindowListener.h"

namespace KvrPlugin {

void NullDisplayWindowListener::onShow() {}

void NullDisplayWindowListener::onHide() {}

void NullDisplayWindowListener::onResize() {}

void NullDisplayWindowListener::onMove() {}

void NullDisplayWindowListener::onRescale() {}

} // namespace KvrPlugin
