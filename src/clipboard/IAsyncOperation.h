#pragma once
// One piece of queued clipboard work: a clipboard end builds it, stores its
// payload, and hands it to its AsyncOperationThread, which calls execute once
// on the worker thread, or discard instead when the worker stops first.
#include <memory>

namespace KvrClipboard {

class IAsyncOperation
{
public:
    IAsyncOperation() = default;
    virtual ~IAsyncOperation();

    IAsyncOperation(const IAsyncOperation&) = delete;
    IAsyncOperation& operator=(const IAsyncOperation&) = delete;

    virtual void execute() = 0;
    // The operation is dropped unexecuted: a caller waiting for its outcome
    // is answered here. It must not throw.
    virtual void discard() {}
};

typedef std::shared_ptr<IAsyncOperation> IAsyncOperationPtr;

} // namespace KvrClipboard
