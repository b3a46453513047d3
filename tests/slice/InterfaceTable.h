#pragma once
// One table over the interfaces of a module: each row is checked for its type
// ids, the mode of each of its own operations, and the refusal of the operations
// of every interface it does not derive from (the session and device-session
// operations included).
#include "slice/OperationContract.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace QxSliceTest {

struct InterfaceRow
{
    std::string name;
    Ice::ObjectPrx proxy;
    std::string typeId;
    std::vector<std::string> ids;                  // ice_ids as the object must report them
    std::vector<QxTest::OperationMode> operations; // its own operations with their declared modes
};

inline std::vector<InterfaceRow> baseSessionRows()
{
    const Ice::OperationMode normal = Ice::Normal;
    const Ice::OperationMode idempotent = Ice::Idempotent;
    return {
        {"SessionIceIntf",
         nullptr,
         "::KvrCore::SessionIceIntf",
         {"::Ice::Object", "::KvrCore::SessionIceIntf"},
         {{"getSessionName", idempotent},
          {"getSessionId", idempotent},
          {"getSessionDescription", idempotent},
          {"enable", normal},
          {"disable", normal},
          {"isEnabled", idempotent},
          {"connectRemoteSession", normal},
          {"connectRemoteSessionAsProxy", normal},
          {"disconnectRemoteSession", normal}}},
        {"DeviceSessionIceIntf",
         nullptr,
         "::KvrCore::DeviceSessionIceIntf",
         {"::Ice::Object", "::KvrCore::DeviceSessionIceIntf", "::KvrCore::SessionIceIntf"},
         {{"getDeviceName", idempotent}, {"getDeviceId", idempotent}, {"getDeviceDescription", idempotent}}},
        {"DeviceFactoryIceIntf",
         nullptr,
         "::KvrCore::DeviceFactoryIceIntf",
         {"::Ice::Object", "::KvrCore::DeviceFactoryIceIntf", "::KvrCore::SessionIceIntf"},
         {{"getSupportedDeviceTypes", idempotent}, {"removeDeviceSession", normal}}},
    };
}

inline void expectInterfaceTable(const std::vector<InterfaceRow>& rows)
{
    std::vector<InterfaceRow> all = baseSessionRows();
    for (const InterfaceRow& row : rows) {
        if (std::none_of(all.begin(), all.end(),
                         [&](const InterfaceRow& r) { return r.typeId == row.typeId; })) {
            all.push_back(row);
        }
    }
    for (const InterfaceRow& row : rows) {
        // Every operation the object has: its own and those of the interfaces it derives from.
        std::set<std::string> known;
        for (const InterfaceRow& other : all) {
            if (std::find(row.ids.begin(), row.ids.end(), other.typeId) != row.ids.end()) {
                for (const auto& operation : other.operations) {
                    known.insert(operation.operation);
                }
            }
        }
        QxTest::TypeIdContract contract;
        contract.name = row.name;
        contract.proxy = row.proxy;
        contract.ids = row.ids;
        contract.mostDerived = row.typeId;
        std::set<std::string> foreign;
        for (const InterfaceRow& other : all) {
            if (std::find(row.ids.begin(), row.ids.end(), other.typeId) != row.ids.end()) {
                continue;
            }
            contract.notIds.push_back(other.typeId);
            for (const auto& operation : other.operations) {
                if (!known.count(operation.operation)) {
                    foreign.insert(operation.operation);
                }
            }
        }
        contract.foreignOps.assign(foreign.begin(), foreign.end());
        QxTest::expectTypeIdContract(contract);
        QxTest::expectModesChecked(row.name, row.proxy, row.operations);
    }
}

} // namespace QxSliceTest
