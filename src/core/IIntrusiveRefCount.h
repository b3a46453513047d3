#pragma once
// An object's own reference count.
namespace Utilities {

class IIntrusiveRefCount
{
public:
    virtual ~IIntrusiveRefCount() = default;
    virtual int getRefCount() = 0;
    // Both return the count as it was before; neither deletes the object.
    virtual int addRef() = 0;
    virtual int release() = 0;
};

} // namespace Utilities
