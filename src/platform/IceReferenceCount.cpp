// The Ice run time's reference count, in the ThreadSanitizer build only.
//
// Every object the Ice run time counts (servants, proxies, call-backs, the
// receiver's own threads) is released through IceUtil::Shared::__decRef,
// whose atomic decrement the sanitizer cannot see in the uninstrumented run
// time: when the last two references to an object are dropped on two
// threads, the destructor that the second drop runs looks unordered against
// whatever the first thread did with the object, so every destructor of a
// counted object would need its reports dropped, a real race inside one
// included. This file defines the two members with exactly the run time's
// behaviour (<IceUtil/Shared.h>; libIce 3.7.8 does the same), compiled for
// the sanitizer, so that it sees the count's order and checks those
// destructors like any other code. Like the stream bounds checks beside it,
// the definitions sit in each executable that links the run time, and libIce
// calls them through the dynamic linker.
#include <IceUtil/Config.h>
#include <IceUtil/Shared.h>

// The definitions below copy the run time's own; another version of Ice may
// count differently, so it must be compared and this check moved with it.
#if ICE_INT_VERSION != 30708
#error "IceReferenceCount.cpp copies Ice 3.7.8's IceUtil::Shared reference count; compare it with this version's"
#endif

void IceUtil::Shared::__incRef()
{
    ++_ref;
}

void IceUtil::Shared::__decRef()
{
    if (--_ref == 0 && !__hasFlag(NoDelete))
        delete this;
}
