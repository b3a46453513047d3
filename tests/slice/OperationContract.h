#pragma once
// Checks of the generated dispatch that every Slice interface shares: the type
// ids an object answers, the mode check of each operation and the answer to an
// operation the interface does not have. All of them go over the wire.
#include <Ice/Ice.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QxTest {

struct TypeIdContract
{
    std::string name;                    // row label
    Ice::ObjectPrx proxy;                // client-side proxy of a servant of the interface
    std::vector<std::string> ids;        // the expected ice_ids, sorted
    std::string mostDerived;             // the expected ice_id
    std::vector<std::string> notIds;     // type ids the object must deny
    std::vector<std::string> foreignOps; // operations of other interfaces it must not dispatch
};

inline void expectTypeIdContract(const TypeIdContract& row)
{
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.ids, row.proxy->ice_ids());
    EXPECT_EQ(row.mostDerived, row.proxy->ice_id());
    for (const std::string& id : row.ids) {
        EXPECT_TRUE(row.proxy->ice_isA(id)) << id;
    }
    for (const std::string& id : row.notIds) {
        EXPECT_FALSE(row.proxy->ice_isA(id)) << id;
    }
    for (const std::string& operation : row.foreignOps) {
        std::vector<Ice::Byte> out;
        EXPECT_THROW(row.proxy->ice_invoke(operation, Ice::Normal, std::vector<Ice::Byte>(), out),
                     Ice::OperationNotExistException)
            << operation;
    }
}

struct OperationMode
{
    std::string operation;
    Ice::OperationMode mode; // the declared mode
};

// Sends each operation with the other mode, which the servant must refuse before
// it reads a parameter, and with the declared mode, which must pass the check (it
// may still fail later, on the empty parameter data that ice_invoke sends).
inline void expectModesChecked(const std::string& name, const Ice::ObjectPrx& proxy,
                               const std::vector<OperationMode>& operations)
{
    const std::string refusal = "unexpected operation mode";
    for (const OperationMode& entry : operations) {
        SCOPED_TRACE(name + "::" + entry.operation);
        const Ice::OperationMode wrong = entry.mode == Ice::Normal ? Ice::Idempotent : Ice::Normal;
        std::vector<Ice::Byte> out;
        try {
            proxy->ice_invoke(entry.operation, wrong, std::vector<Ice::Byte>(), out);
            ADD_FAILURE() << "the wrong mode was dispatched";
        } catch (const Ice::UnknownLocalException& e) {
            EXPECT_NE(std::string::npos, e.unknown.find(refusal)) << e.unknown;
        }
        try {
            proxy->ice_invoke(entry.operation, entry.mode, std::vector<Ice::Byte>(), out);
        } catch (const Ice::UnknownLocalException& e) {
            EXPECT_EQ(std::string::npos, e.unknown.find(refusal)) << e.unknown;
        }
    }
}

} // namespace QxTest
