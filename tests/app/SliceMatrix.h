#pragma once
// The receiver's remote interfaces as the generated table lists them
// (SliceOperationTable.h, made at build time from slice/ by
// SliceOperations.py): each interface with its bases and its own
// operations, and for each operation a caller that sends it through a typed
// proxy with arguments made by Make<T>. Make<T>::value(i, depth) makes the
// i-th of alternating valid values of a type: numbers, texts, flags and
// enumerators change with i, sequences hold none, one or two elements (none
// below the first level), and proxies are null; the generated table adds the
// units' enumerations, structures and classes, member by member.
#include <Ice/Ice.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace QxMatrix {

struct Parameter
{
    const char* type; // as the unit writes it, qualified ("Ice::ByteSeq", "KvrCodec::ImageCodec", "int")
    const char* name;
    bool out;
};

// Sends the operation to the target with the i-th arguments, asynchronously.
using Caller = std::function<Ice::AsyncResultPtr(const Ice::ObjectPrx& target, int i)>;

struct Operation
{
    const char* name;
    const char* returns;
    bool idempotent;
    bool amd;
    std::vector<Parameter> parameters;
    Caller call;
};

struct Interface
{
    const char* typeId; // "::Module::Name"
    std::vector<const char*> bases;
    std::vector<Operation> operations; // its own, without those of its bases
};

template <class T> struct Make; // the generated table and this header specialise it

template <> struct Make<bool>
{
    static bool value(int i, int) { return i % 2 != 0; }
};
template <> struct Make<Ice::Byte>
{
    static Ice::Byte value(int i, int) { return static_cast<Ice::Byte>(i % 2 ? 0x5a : 1); }
};
// Whole numbers: a small one and one past any frame's edge by turns (a
// coordinate inside and outside the picture, a quality in and out of range).
template <> struct Make<Ice::Short>
{
    static Ice::Short value(int i, int) { return static_cast<Ice::Short>(i % 2 ? 30000 : 1); }
};
template <> struct Make<Ice::Int>
{
    static Ice::Int value(int i, int) { return i % 2 ? 30000 : 1; }
};
template <> struct Make<Ice::Long>
{
    static Ice::Long value(int i, int) { return i % 2 ? 30000 : 1; }
};
template <> struct Make<Ice::Float>
{
    static Ice::Float value(int i, int) { return i % 2 ? 30.0f : 0.5f; }
};
template <> struct Make<Ice::Double>
{
    static Ice::Double value(int i, int) { return i % 2 ? 1.0 : 0.5; }
};
template <> struct Make<std::string>
{
    static std::string value(int i, int) { return i % 2 ? "text" : ""; }
};
template <> struct Make<Ice::Identity>
{
    static Ice::Identity value(int i, int depth) { return {Make<std::string>::value(i, depth), ""}; }
};
template <class T> struct Make<std::vector<T>>
{
    static std::vector<T> value(int i, int depth)
    {
        std::vector<T> made;
        for (int k = 0; depth == 0 && k < i % 3; ++k)
            made.push_back(Make<T>::value(i + k, depth + 1));
        return made;
    }
};
template <class K, class V> struct Make<std::map<K, V>>
{
    static std::map<K, V> value(int i, int depth)
    {
        std::map<K, V> made;
        if (depth == 0 && i % 2)
            made.emplace(Make<K>::value(i, depth + 1), Make<V>::value(i, depth + 1));
        return made;
    }
};
template <class T> struct Make<IceInternal::ProxyHandle<T>>
{
    static IceInternal::ProxyHandle<T> value(int, int) { return nullptr; }
};

} // namespace QxMatrix
