#pragma once
// The handle as a translucent frameless tool window of its display window,
// floating over it and following it in desktop coordinates.
#include "display/DisplayViewHandle.h"

namespace Receiver {

class WinDisplayViewHandle : public DisplayViewHandle
{
    Q_OBJECT
public:
    explicit WinDisplayViewHandle(QWidget* window);
    ~WinDisplayViewHandle() override;

    void clampToParent() override;
    void followWindow() override;
    int mapY(int y) const override;
    int clampDragX(int x) const override;
};

} // namespace Receiver
