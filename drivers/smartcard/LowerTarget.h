#pragma once
// The reader below the filter. A request handed to it is answered once, on
// any thread: the reader fills the request's output buffer and reports its
// status and the bytes returned. A send the reader refuses returns the
// failure and is never answered.
#include "platform/IoRequest.h"

#include <functional>
#include <memory>

namespace SmartcardFilter {

class LowerTarget
{
public:
    typedef std::function<void(Platform::NtStatus status, size_t information)> Completion;

    virtual ~LowerTarget() = default;
    virtual Platform::NtStatus send(const std::shared_ptr<Platform::IoRequest>& request,
                                    Completion completion) = 0;
};

} // namespace SmartcardFilter
