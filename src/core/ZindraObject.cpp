/*
 * Starts a new object without an id of its own.
 */
#include "core/ZindraObject.h"

namespace Zindra {

ZindraObject::ZindraObject() : m_id(-1) {}

ZindraObject::~ZindraObject() = default;

} // namespace Zindra
