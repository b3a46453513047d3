#pragma once
// Hands the cursor plane's shapes and positions to the session's display
// model while the session is connected.
#include "video/ICursorStreamObserver.h"
#include "video/IStreamAdapterSession.h"

namespace Receiver {

class CursorStreamAdapter : public MediaStream::ICursorStreamObserver
{
public:
    explicit CursorStreamAdapter(IStreamAdapterSession* session);
    ~CursorStreamAdapter() override;

    void onCursorPosition(int16_t x, int16_t y) override;
    void onCursorShape(const Cursors::ICursorShapeData& shape) override;

private:
    IStreamAdapterSession* session;
};

} // namespace Receiver
