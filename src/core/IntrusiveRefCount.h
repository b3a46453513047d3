#pragma once
// An atomic reference count, 0 at construction. Dropping it to 0 deletes
// nothing: the owner decides, from the previous count that release returns.
#include "core/IIntrusiveRefCount.h"

#include <atomic>

namespace Utilities {

class IntrusiveRefCount : public virtual IIntrusiveRefCount
{
public:
    int getRefCount() override;
    int addRef() override;
    int release() override;

private:
    std::atomic<int> m_count{0};
};

} // namespace Utilities
