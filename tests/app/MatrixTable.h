#pragma once
// The matrix rows' look-ups over the table made from slice/
// (SliceOperationTable.h) and the sides of ReceiverInterfaceSides.h, the
// flood of one operation from several connections, and the row of an
// interface no peer floods.
#include "ReceiverInterfaceSides.h"
#include "SliceOperationTable.h"
#include "support/ProgramBounds.h"

#include <Ice/Ice.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace QxMatrixRows {

// "::Module::IName" -> "IName".
inline std::string shortName(const std::string& typeId)
{
    return typeId.substr(typeId.rfind(':') + 1);
}

inline const QxMatrix::Interface* interfaceNamed(const std::string& typeId)
{
    for (const QxMatrix::Interface& interface : QxMatrix::interfaces())
        if (typeId == interface.typeId)
            return &interface;
    return nullptr;
}

inline const QxMatrix::InterfaceSide* sideOf(const std::string& typeId)
{
    for (const QxMatrix::InterfaceSide& side : QxMatrix::interfaceSides())
        if (typeId == side.typeId)
            return &side;
    return nullptr;
}

// The interface's operations, those of its bases included (each once).
inline std::vector<const QxMatrix::Operation*> allOperations(const QxMatrix::Interface& interface)
{
    std::vector<const QxMatrix::Operation*> operations;
    for (const char* base : interface.bases)
        if (const QxMatrix::Interface* found = interfaceNamed(base))
            for (const QxMatrix::Operation* operation : allOperations(*found))
                if (std::none_of(operations.begin(), operations.end(), [&](const QxMatrix::Operation* o) {
                        return std::string(o->name) == operation->name;
                    }))
                    operations.push_back(operation);
    for (const QxMatrix::Operation& operation : interface.operations)
        operations.push_back(&operation);
    return operations;
}

// Calls the operation from one thread per proxy (each a connection of its
// own) for the flood's length (support/ProgramBounds.h), each thread keeping
// at most 32 calls on their way; the number of calls sent. The calls still
// on their way at the end go to left when it is given: the flood's backlog
// is worked off when each of them has its answer.
inline long flood(const std::vector<Ice::ObjectPrx>& connections, const QxMatrix::Caller& call,
                  std::vector<Ice::AsyncResultPtr>* left = nullptr)
{
    std::atomic<long> sent{0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(QxTest::floodLengthMs());
    std::vector<std::thread> threads;
    std::mutex leftMutex;
    const int count = static_cast<int>(connections.size());
    for (int t = 0; t < count; ++t) {
        threads.emplace_back([&, t] {
            const Ice::ObjectPrx& target = connections[static_cast<size_t>(t)];
            std::deque<Ice::AsyncResultPtr> onTheirWay;
            for (int i = t; std::chrono::steady_clock::now() < end; i += count) {
                while (!onTheirWay.empty() && onTheirWay.front()->isCompleted())
                    onTheirWay.pop_front();
                if (onTheirWay.size() >= 32) {
                    // The receiver answers slower than the calls come: the
                    // thread waits for the oldest call, which the program's
                    // invocation time-out bounds.
                    onTheirWay.front()->waitForCompleted();
                    continue;
                }
                try {
                    onTheirWay.push_back(call(target, i));
                    ++sent;
                } catch (const Ice::Exception&) {
                    break; // the connection is gone: this thread's flood ends
                }
            }
            if (left) {
                std::lock_guard<std::mutex> lock(leftMutex);
                left->insert(left->end(), onTheirWay.begin(), onTheirWay.end());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return sent;
}

// The flood row of a servant interface the matrix has no peer for: listed,
// with why and what reaches it, and skipped.
class UnreachedRow : public ::testing::Test
{
public:
    UnreachedRow(const QxMatrix::InterfaceSide& side, std::string why) : m_side(side), m_why(std::move(why))
    {
    }
    void TestBody() override
    {
        std::cout << "matrix-row: " << shortName(m_side.typeId) << " | flood | " << m_why
                  << "; reached by: " << m_side.reachedBy << std::endl;
        GTEST_SKIP() << shortName(m_side.typeId) << " is reached by " << m_side.reachedBy;
    }

private:
    const QxMatrix::InterfaceSide& m_side;
    const std::string m_why;
};

} // namespace QxMatrixRows
