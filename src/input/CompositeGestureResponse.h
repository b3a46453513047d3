#pragma once
// Runs its children in order with the same gesture and context, each only
// while every earlier one was taken.
#include "input/GestureResponse.h"

#include <memory>
#include <vector>

namespace Receiver {

class CompositeGestureResponse : public GestureResponse
{
public:
    CompositeGestureResponse() : GestureResponse("CompositeGestureResponse") {}

    void add(std::shared_ptr<IGestureResponse> response) { m_children.push_back(std::move(response)); }
    const std::vector<std::shared_ptr<IGestureResponse>>& children() const { return m_children; }

protected:
    bool run(QGesture* gesture, GestureResponseContext& context) override;

private:
    std::vector<std::shared_ptr<IGestureResponse>> m_children;
};

} // namespace Receiver
