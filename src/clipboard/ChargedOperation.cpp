/*
 * Ties a budget charge to the lifetime of the wrapped operation: execute() and discard() only
 * forward.
 */
#include "clipboard/ChargedOperation.h"

#include <utility>

namespace KvrClipboard {

ChargedOperation::ChargedOperation(IAsyncOperationPtr operation,
                                   std::shared_ptr<ClipboardTrafficBudget> budget, std::uint64_t amount)
    : m_operation(std::move(operation)), m_budget(std::move(budget)), m_amount(amount)
{
}

ChargedOperation::~ChargedOperation()
{
    // The wrapped work goes first, then its charge.
    m_operation.reset();
    // Refunding here gives the charge back once, even when execute() threw or neither method was
    // called.
    m_budget->refund(m_amount);
}

void ChargedOperation::execute()
{
    m_operation->execute();
}

void ChargedOperation::discard()
{
    m_operation->discard();
}

} // namespace KvrClipboard
