/*
 * Wraps member calls and other functors as callables, fixes a first argument with a binder, and
 * runs the result through a Nullary whose caller knows nothing of the argument. Sink is the common
 * target and notes the id of each prompt it gets, so a test can tell how often the chain reached
 * it. The tests follow results, lifetimes, null pointers and exceptions through that chain.
 */
#include "core/Functor.h"
#include "core/BadCallableEntity.h"
#include "core/BinderFirst.h"
#include "core/GenericFunctor.h"
#include "core/Typelist.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// A parameter record of an event, copied by value.
struct Prompt
{
    int id;
    long result;
};

class SinkFailure : public std::runtime_error
{
public:
    SinkFailure() : std::runtime_error("sink gone") {}
};

class Sink
{
public:
    long onPrompt(Prompt prompt)
    {
        // Noted before the throw, so a failing call still leaves its id behind; the exception test
        // counts on that.
        received.push_back(prompt.id);
        if (prompt.id < 0) {
            throw SinkFailure();
        }
        return prompt.result;
    }
    long ping() { return ++pings; }

    std::vector<int> received;
    long pings = 0;
};

using OneArg = nType::Typelist<Prompt, nType::NullType>;
using Unary = nFunctor::GenericFunctor<long, OneArg>;
using Nullary = nFunctor::GenericFunctor<long, nType::NullType>;
using Binder = nFunctor::BinderFirst<Unary, long, OneArg>;

long runLater(Nullary& event)
{
    return event();
}

// Packages sink.onPrompt(prompt) as a call without arguments, runs it and releases the parts.
long packageAndRun(Sink& sink, Prompt prompt)
{
    Unary member(&sink, &Sink::onPrompt);
    Unary forward(&member);
    auto* binder = new Binder(forward, prompt);
    prompt.id = 999; // the binder holds its own copy
    // Built from a raw pointer, the event leaves the binder to the caller. Both are therefore
    // deleted here on either path, the event first because it refers to the binder.
    auto* event = new Nullary(binder);
    long result = 0;
    try {
        result = runLater(*event);
    } catch (...) {
        delete event;
        delete binder;
        throw;
    }
    delete event;
    delete binder;
    return result;
}

void expectBadCallable(const std::function<void()>& build)
{
    try {
        build();
        ADD_FAILURE() << "no BadCallableEntity";
    } catch (const std::runtime_error& e) {
        // Caught as the base class first, so this also proves that the error derives from
        // std::runtime_error.
        EXPECT_NE(dynamic_cast<const nFunctor::BadCallableEntity*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "Bad pointer value for nFunctor::CallableEntityType.");
    }
}

} // namespace

TEST(Functor, PackagedMemberCallReturnsResultUnchanged)
{
    // With a 64-bit long, 0x80004005L is 2147500037 and shares its low 32 bits with -2147467259,
    // so a result cut to int on its way would show.
    const long results[] = {0, 1, -2147467259L, 0x80004005L, LONG_MIN, LONG_MAX};
    Sink sink;
    int id = 0;
    for (long result : results) {
        EXPECT_EQ(packageAndRun(sink, Prompt{++id, result}), result);
    }
    EXPECT_EQ(sink.received, (std::vector<int>{1, 2, 3, 4, 5, 6}));

    Nullary ping(&sink, &Sink::ping);
    EXPECT_EQ(ping(), 1);
    EXPECT_EQ(ping(), 2);
}

TEST(Functor, CloneOfBinderIsIndependent)
{
    Sink sink;
    Unary member(&sink, &Sink::onPrompt);
    auto first = std::make_unique<Nullary>(std::make_unique<Binder>(member, Prompt{7, 70}));
    std::unique_ptr<Nullary> cloned(first->clone());
    Nullary copied(*first);
    // The clone and the copy must now work without the functor they came from and the binder it
    // owned.
    first.reset();

    EXPECT_EQ((*cloned)(), 70);
    EXPECT_EQ(copied(), 70);
    copied = *cloned;
    cloned.reset();
    EXPECT_EQ(copied(), 70);
    // Three runs, one sink: copying duplicates the binder and its prompt, not the target.
    EXPECT_EQ(sink.received, (std::vector<int>{7, 7, 7}));
}

TEST(Functor, DestroyingFunctorKeepsItsTarget)
{
    Sink sink;
    Unary member(&sink, &Sink::onPrompt);
    auto forward = std::make_unique<nFunctor::Functor<Unary*, long, OneArg>>(&member);
    std::unique_ptr<nFunctor::iFunctor<long, OneArg>> cloned(forward->clone());
    // Must not delete member, which the clone still points to.
    forward.reset();
    EXPECT_EQ((*cloned)(Prompt{1, 10}), 10);
    cloned.reset();
    EXPECT_EQ(member(Prompt{2, 20}), 20);
}

TEST(Functor, NullPointersRaiseBadCallableEntity)
{
    Sink* noSink = nullptr;
    Unary* noFunctor = nullptr;
    expectBadCallable([&] { nFunctor::Functor<Unary*, long, OneArg> f(noFunctor); });
    expectBadCallable([&] { Unary f(noFunctor); });
    expectBadCallable([&] { Unary f(noSink, &Sink::onPrompt); });
    expectBadCallable([] {
        // The null callable comes in an empty unique_ptr here; the error must be raised by the
        // time of the call.
        Nullary empty{std::unique_ptr<nFunctor::iFunctor<long, nType::NullType>>()};
        Nullary copy(empty);
        copy();
    });
}

TEST(Functor, MemberExceptionPassesThrough)
{
    Sink sink;
    EXPECT_THROW(packageAndRun(sink, Prompt{-1, 0}), SinkFailure);
    EXPECT_EQ(sink.received, (std::vector<int>{-1}));
}
