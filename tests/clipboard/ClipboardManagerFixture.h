#pragma once
// A fresh clipboard manager for each test, with recording ends behind the
// four end makers: the local end is named "Local clipboard", the loopback
// proxy ends "Clipboard Proxy", a remote end takes the name of its stub
// session. Proxy use is available unless the test says otherwise.
#include "clipboard/ClipboardEndMakers.h"
#include "clipboard/ClipboardManager.h"
#include "clipboard/RecordingClipboardEnd.h"
#include "clipboard/StubClipboardDeviceSession.h"
#include "core/SystemSoftwareInfo.h"
#include "support/Journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ClipboardTesting {

// Operating-system facts with a chosen version.
class VersionedSoftwareInfo : public Utilities::SystemSoftwareInfo
{
public:
    explicit VersionedSoftwareInfo(const std::string& version) { m_version = version; }
    std::string getHostname() override { return "host"; }
    void buildOSNameTable() override {}
};

class ClipboardManagerFixture : public ::testing::Test
{
protected:
    static constexpr const char* kLocalName = "Local clipboard";

    void SetUp() override
    {
        KvrClipboard::ClipboardManager::destroyInstance();
        setProxyUse(true);
        using KvrClipboard::ClipboardEndMakers;
        ClipboardEndMakers::setLocalClipboardMaker(
            [this](KvrClipboard::ClipboardManager*) { return made("desktop", kLocalName); });
        ClipboardEndMakers::setClipboardProxyMaker(
            [this](KvrClipboard::ClipboardManager*) { return made("proxy", "Clipboard Proxy"); });
        ClipboardEndMakers::setRemoteClipboardProxyMaker(
            [this](KvrClipboard::ClipboardManager*) { return made("remote proxy", "Clipboard Proxy"); });
        ClipboardEndMakers::setRemoteClipboardMaker(
            [this](KvrClipboard::ClipboardManager*,
                   const KvrClipboard::ClipboardDeviceSessionIntfPtr& session) {
                auto* stub = dynamic_cast<StubClipboardDeviceSession*>(session.get());
                return made("remote", stub ? stub->endName : session->getSessionId());
            });
    }

    void TearDown() override
    {
        KvrClipboard::ClipboardManager::destroyInstance();
        using KvrClipboard::ClipboardEndMakers;
        ClipboardEndMakers::setLocalClipboardMaker(nullptr);
        ClipboardEndMakers::setClipboardProxyMaker(nullptr);
        ClipboardEndMakers::setRemoteClipboardProxyMaker(nullptr);
        ClipboardEndMakers::setRemoteClipboardMaker(nullptr);
        KvrClipboard::ClipboardManager::setSoftwareInfoSource(nullptr);
    }

    // Takes effect for the next manager made.
    static void setProxyUse(bool available)
    {
        KvrClipboard::ClipboardManager::setSoftwareInfoSource([available] {
            return std::unique_ptr<Utilities::SystemSoftwareInfo>(
                new VersionedSoftwareInfo(available ? "10.0" : "5.1"));
        });
    }

    static KvrClipboard::ClipboardManager* manager() { return KvrClipboard::ClipboardManager::instance(); }

    // A session handed to the manager as the clipboard sub-session does it;
    // returns the remote end made for it (the manager holds it).
    RecordingClipboardEnd* addSession(const std::string& endName)
    {
        KvrClipboard::ClipboardDeviceSessionIntfPtr session = new StubClipboardDeviceSession(endName);
        manager()->addRemoteClipboard(session, KvrClipboard::ClipboardManager::LocalDesktop);
        return last("remote");
    }

    // The end of that kind made last (the manager holds it).
    RecordingClipboardEnd* last(const std::string& kind)
    {
        std::lock_guard<std::mutex> lock(m_madeMutex);
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
            if (it->first == kind)
                return it->second;
        }
        return nullptr;
    }

    // How many ends of that kind the makers built.
    size_t madeCount(const std::string& kind)
    {
        std::lock_guard<std::mutex> lock(m_madeMutex);
        return static_cast<size_t>(std::count_if(m_made.begin(), m_made.end(),
                                                 [&](const auto& entry) { return entry.first == kind; }));
    }

    std::shared_ptr<QxTest::Journal> lifeLog = std::make_shared<QxTest::Journal>();

private:
    KvrClipboard::IClipboardPtr made(const std::string& kind, const std::string& name)
    {
        RecordingClipboardEndPtr end = new RecordingClipboardEnd(name, lifeLog);
        std::lock_guard<std::mutex> lock(m_madeMutex);
        m_made.emplace_back(kind, end.get());
        return end;
    }

    std::mutex m_madeMutex;
    std::vector<std::pair<std::string, RecordingClipboardEnd*>> m_made;
};

} // namespace ClipboardTesting
