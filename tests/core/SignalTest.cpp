// Qt's headers come first on purpose: their emit keyword must not get in the way.
#include <QObject>

#include "core/CSignal.h"
#include "core/CSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using KvrUtils::CSignal;
using KvrUtils::CSlot;

namespace {

// Records the calls it receives under its name.
struct SignalReceiver
{
    explicit SignalReceiver(std::string n = "") : name(std::move(n)) {}

    void onNone() { calls.push_back(name); }
    // Name and value run together, so receiver "a" given 1 records "a1", and one vector shows both
    // who was called and with what.
    void onInt(int value) { calls.push_back(name + std::to_string(value)); }

    std::string name;
    std::vector<std::string> calls;
};

} // namespace

// One Target collects the results of all the signals here. It is declared before them and their
// slots, so it is destroyed after them. A slot's template arguments repeat those of the signal it
// joins.
TEST(Signal, ArgumentCountsFromNoneToFour)
{
    struct Target
    {
        int none = 0;
        int value = 0;
        // Keeps the argument's address rather than its text, so the test can tell a passed
        // reference from a copied string.
        const std::string* seen = nullptr;
        std::string text;
        void onNone() { ++none; }
        void onInt(int v) { value = v; }
        void onRef(const std::string& s) { seen = &s; }
        // Writes through the emitter's own pointer. The test reads flag right after emit returns,
        // so the slot must have run by then.
        void onThree(bool* flag, std::string* a, std::string* b)
        {
            *flag = true;
            text = *a + *b;
        }
        void onFour(int a, char b, long c, double d)
        {
            text = std::to_string(a + b + c + static_cast<int>(d));
        }
    } target;

    CSignal<> none;
    CSignal<void> alsoNone;
    // A single slot object joins two signals; one emission from each brings the counter to 2.
    CSlot<Target> noneSlot(&target, &Target::onNone);
    none.connect(&noneSlot);
    alsoNone.connect(&noneSlot); // CSignal<void> is CSignal<>
    none.emit();
    alsoNone.emit();
    EXPECT_EQ(target.none, 2);

    CSignal<int> one;
    one.emit(1); // no slots: nothing happens
    CSlot<Target, int> intSlot(&target, &Target::onInt);
    one.connect(&intSlot);
    one.emit(42);
    EXPECT_EQ(target.value, 42);

    CSignal<const std::string&> byReference;
    CSlot<Target, const std::string&> refSlot(&target, &Target::onRef);
    byReference.connect(&refSlot);
    const std::string original = "same object";
    byReference.emit(original);
    EXPECT_EQ(target.seen, &original); // references stay references

    CSignal<bool*, std::string*, std::string*> three;
    CSlot<Target, bool*, std::string*, std::string*> threeSlot(&target, &Target::onThree);
    three.connect(&threeSlot);
    bool flag = false;
    std::string a = "user", b = "name";
    three.emit(&flag, &a, &b);
    EXPECT_TRUE(flag);
    EXPECT_EQ(target.text, "username");
    // Swapping the pointers shows that arguments keep their positions: "name" + "user" instead of
    // "user" + "name".
    three.emit(&flag, &b, &a);
    EXPECT_EQ(target.text, "nameuser");

    CSignal<int, char, long, double> four;
    CSlot<Target, int, char, long, double> fourSlot(&target, &Target::onFour);
    four.connect(&fourSlot);
    // The 2 arrives as a char with the value 2, not as the digit, so the sum is 1 + 2 + 3 + 4 =
    // 10.
    four.emit(1, 2, 3, 4.0);
    EXPECT_EQ(target.text, "10");
}

TEST(Signal, CallsEachSlotOnceInFirstConnectionOrder)
{
    SignalReceiver a("a"), b("b"), c("c");
    std::vector<std::string> all;
    CSlot<SignalReceiver, int> slotA(&a, &SignalReceiver::onInt), slotB(&b, &SignalReceiver::onInt),
        slotC(&c, &SignalReceiver::onInt);
    CSignal<int> signal;
    signal.connect(&slotB);
    signal.connect(&slotA);
    // The repeated connect must not add a second call, so b ends with one entry per emission.
    signal.connect(&slotB); // already connected
    signal.connect(&slotC);
    signal.emit(1);
    // Leaves from the slot's side. The signal itself is untouched, and a has no "a2" among its
    // entries.
    slotA.disconnectAll();
    signal.emit(2);
    signal.connect(&slotA); // connects again at the end
    signal.emit(3);
    EXPECT_EQ(a.calls, (std::vector<std::string>{"a1", "a3"}));
    EXPECT_EQ(b.calls, (std::vector<std::string>{"b1", "b2", "b3"}));
    EXPECT_EQ(c.calls, (std::vector<std::string>{"c1", "c2", "c3"}));
}

// The unique_ptrs let the test pick the moment of each destruction. Emitting or destroying the
// surviving side afterwards shows that it no longer reaches for the one that is gone.
TEST(Signal, EitherSideMayBeDestroyedFirst)
{
    SignalReceiver r("r");
    // Signal first: the slots forget it and can be connected elsewhere.
    auto slot = std::make_unique<CSlot<SignalReceiver, int>>(&r, &SignalReceiver::onInt);
    auto other = std::make_unique<CSignal<int>>();
    {
        // Dies at the end of this block while the slot is still connected to it and to other. Just
        // that one connection may vanish: the emission of 2 has to arrive through other.
        auto first = std::make_unique<CSignal<int>>();
        first->connect(slot.get());
        other->connect(slot.get());
        first->emit(1);
    }
    other->emit(2);
    slot.reset();
    other->emit(3); // the destroyed slot is no longer called
    EXPECT_EQ(r.calls, (std::vector<std::string>{"r1", "r2"}));

    // Slot first, with several signals; then the signals.
    auto s1 = std::make_unique<CSignal<>>();
    auto s2 = std::make_unique<CSignal<>>();
    auto noneSlot = std::make_unique<CSlot<SignalReceiver>>(&r, &SignalReceiver::onNone);
    s1->connect(noneSlot.get());
    s2->connect(noneSlot.get());
    noneSlot.reset();
    s1->emit();
    s2->emit();
    s2.reset();
    s1.reset();
    // Still the two entries from the first half. Had an emission reached the destroyed slot,
    // onNone would have added a bare "r".
    EXPECT_EQ(r.calls.size(), 2u);
}

// The check after the exception needs a second thread: a mutex that its owner may lock again would
// let the emitting thread back in even if it had never been released.
TEST(Signal, SlotExceptionReachesTheEmitterAndReleasesTheSignal)
{
    struct Thrower
    {
        void onInt(int) { throw std::runtime_error("slot failed"); }
    } thrower;
    SignalReceiver after("after");
    CSignal<int> signal;
    CSlot<Thrower, int> throwing(&thrower, &Thrower::onInt);
    CSlot<SignalReceiver, int> later(&after, &SignalReceiver::onInt);
    signal.connect(&throwing);
    signal.connect(&later);
    EXPECT_THROW(signal.emit(1), std::runtime_error);
    EXPECT_TRUE(after.calls.empty()); // later slots are not called

    // Another thread can use the signal: its mutex was released.
    throwing.disconnectAll();
    // Atomic because the loop below polls it while the other thread sets it.
    std::atomic<bool> done{false};
    std::thread other([&] {
        signal.emit(2);
        done = true;
    });
    // Polls with a limit of 30000 pauses of 1 ms, at least 30 seconds in all, before joining. A
    // join straight away would hang for good on a mutex that stayed locked.
    for (int i = 0; i < 30000 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done.load()) << "the signal's mutex stayed locked";
    other.join();
    EXPECT_EQ(after.calls, std::vector<std::string>{"after2"});
}

TEST(Signal, SlotMayUseTheSignalDuringEmission)
{
    struct Reentrant
    {
        CSignal<int>* signal = nullptr;
        CSlot<SignalReceiver, int>* lateSlot = nullptr;
        CSlot<Reentrant, int>* self = nullptr;
        std::vector<int> seen;
        void onInt(int depth)
        {
            seen.push_back(depth);
            // The nested emission passes 1, so this branch runs once and the recursion ends there.
            if (depth == 0) {
                signal->emit(1);           // emits again on the same thread
                signal->connect(lateSlot); // connects during the emission
                self->disconnectAll();     // and leaves it
            }
        }
    } reentrant;
    SignalReceiver next("next"), late("late");
    CSignal<int> signal;
    CSlot<Reentrant, int> first(&reentrant, &Reentrant::onInt);
    CSlot<SignalReceiver, int> second(&next, &SignalReceiver::onInt);
    CSlot<SignalReceiver, int> lateSlot(&late, &SignalReceiver::onInt);
    // Filled in late because the objects depend on each other: first needs the address of
    // reentrant, which in turn needs the addresses of the signal and the slots.
    reentrant.signal = &signal;
    reentrant.lateSlot = &lateSlot;
    reentrant.self = &first;
    signal.connect(&first);
    signal.connect(&second);

    // Calls first with 0, whose nested emit(1) runs to its end, calling first and second with 1,
    // before this emission goes on to second with 0. That is why "next1" stands before "next0".
    signal.emit(0);
    EXPECT_EQ(reentrant.seen, (std::vector<int>{0, 1}));
    // The slot after the one that left is still called in this emission.
    EXPECT_EQ(next.calls, (std::vector<std::string>{"next1", "next0"}));
    // By now first has left, so seen keeps its two entries, while lateSlot is connected and
    // receives the 5.
    signal.emit(5);
    EXPECT_EQ(reentrant.seen.size(), 2u);
    // Looks at the last entry alone, which leaves open whether a slot connected during an emission
    // is already called by that emission.
    EXPECT_EQ(late.calls.back(), "late5");
}

// Nothing is asserted here; a broken lock order or a late call would show as a hang or a crash.
TEST(Signal, DestructionRacingWithEmissionAndTheOtherSide)
{
    // An owner that disconnects first thing in its destructor, as the system's do.
    struct Owner
    {
        std::unique_ptr<int> state = std::make_unique<int>(0);
        CSlot<Owner, int> slot{this, &Owner::onInt};
        // Runs before the members are destroyed. Once disconnectAll returns, no call may still be
        // inside onInt or start later, because it would write through state after its destruction.
        ~Owner() { slot.disconnectAll(); }
        void onInt(int v) { *state += v; }
    };

    // Emissions on one thread while owners connect and go away on another.
    CSignal<int> busy;
    std::atomic<bool> stop{false};
    std::thread emitter([&] {
        while (!stop) {
            busy.emit(1);
        }
    });
    for (int i = 0; i < 300; ++i) {
        auto owner = std::make_unique<Owner>();
        busy.connect(&owner->slot);
        // Gives the emitter a chance to call the slot before the owner dies at the end of this
        // pass.
        std::this_thread::yield();
    }
    // Must come before the join, since the emitter loops until it sees the flag.
    stop = true;
    emitter.join();

    // A connected signal and slot destroyed at once on two threads.
    for (int i = 0; i < 300; ++i) {
        SignalReceiver r;
        auto signal = std::make_unique<CSignal<int>>();
        auto slot = std::make_unique<CSlot<SignalReceiver, int>>(&r, &SignalReceiver::onInt);
        signal->connect(slot.get());
        // Both threads count themselves in and spin until the count is 2, so that the two resets
        // start as close together as possible.
        std::atomic<int> ready{0};
        std::thread a([&] {
            ++ready;
            while (ready < 2) {
            }
            signal.reset();
        });
        ++ready;
        while (ready < 2) {
        }
        slot.reset();
        // The thread uses ready and signal by reference, so it has to end before this pass
        // destroys them.
        a.join();
    }
}
