/*
 * Defines the virtual destructor through which operations are destroyed as their base.
 */
#include "clipboard/IAsyncOperation.h"

namespace KvrClipboard {

IAsyncOperation::~IAsyncOperation() = default;

} // namespace KvrClipboard
