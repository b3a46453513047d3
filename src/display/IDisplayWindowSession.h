#pragma once
// What a display window needs of its session.
namespace Receiver {

class IDisplayWindowSession
{
public:
    virtual ~IDisplayWindowSession() = default;

    // The "#" of per-session keys and the index into the recent window lists.
    virtual int sessionId() const = 0;
    virtual bool isCodecLossless() const = 0;
    virtual bool isLensActive() const = 0;
    virtual void lensOrigin(int& x, int& y) const = 0;
    // The Sender reported a change of its display resolution.
    virtual bool isResolutionChangedBySender() const = 0;
    // The Sender's display size as the Sender last announced it (0 x 0
    // before any); the Sender is not asked.
    virtual void senderDisplaySize(int& width, int& height) const = 0;
};

} // namespace Receiver
