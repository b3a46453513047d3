#pragma once
// An operation charged to a traffic budget: runs the operation it wraps and
// refunds the charge when it is released, executed or dropped.
#include "clipboard/ClipboardTrafficBudget.h"
#include "clipboard/IAsyncOperation.h"

#include <cstdint>
#include <memory>

namespace KvrClipboard {

class ChargedOperation : public IAsyncOperation
{
public:
    // The amount must have been charged to the budget already.
    ChargedOperation(IAsyncOperationPtr operation, std::shared_ptr<ClipboardTrafficBudget> budget,
                     std::uint64_t amount);
    ~ChargedOperation() override;

    void execute() override;
    void discard() override;

private:
    IAsyncOperationPtr m_operation;
    std::shared_ptr<ClipboardTrafficBudget> m_budget;
    const std::uint64_t m_amount;
};

} // namespace KvrClipboard
