#pragma once
// Type lists: the argument types of a functor.

namespace nType {

// End of a type list; as an argument list, no arguments.
class NullType
{
};

// Empty class: the default policy of GenericFunctor.
class EmptyType
{
};

// One node of a type list: an argument list of one type T is Typelist<T, NullType>.
template <class H, class T> struct Typelist
{
    using Head = H;
    using Tail = T;
};

} // namespace nType
