/*
 * Defines the construction and virtual destruction that clipboard ends inherit.
 */
#include "clipboard/IClipboard.h"

namespace KvrClipboard {

IClipboard::IClipboard() = default;

IClipboard::~IClipboard() = default;

} // namespace KvrClipboard
