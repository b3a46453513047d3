#pragma once
// A UI director over recording doubles, with a fresh settings store in a
// temporary home and the start-up options reset.
#include "DirectorDoubles.h"

#include "app/PropertyAccessors.h"
#include "app/SettingsTestSupport.h"
#include "app/StartupOptions.h"
#include "core/TraceLog.h"
#include "core/ZindraRegistry.h"
#include "director/DirectorPropertyHandlers.h"
#include "director/UIDirector.h"
#include "support/EventLoop.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace DirectorTest {

// Lines of the global trace log while it lives, at the given level (5: DEBUG).
class LogCapture
{
public:
    explicit LogCapture(int level = 5) : m_savedLevel(traceLog.getLevel())
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            lines().clear();
        }
        // The trace log calls capture under its own lock: never take the two
        // the other way round.
        traceLog.setLevel(level);
        traceLog.setCallback(&capture);
    }
    ~LogCapture()
    {
        traceLog.setCallback(nullptr);
        traceLog.setLevel(m_savedLevel);
    }
    // Whether a line contains the text.
    bool contains(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(mutex());
        for (const std::string& line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string all() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        std::string out;
        for (const std::string& line : lines())
            out += line;
        return out;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> l;
        return l;
    }
    static void capture(TraceLog& log)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().emplace_back(log.getEntry());
    }
    int m_savedLevel;
};

class DirectorFixture : public ::testing::Test
{
protected:
    DirectorFixture()
        : sessions(std::make_shared<FakeSessionServices>(log)), windows(std::make_shared<FakeWindowFactory>(log)),
          ui(std::make_shared<FakeUi>(log)), commands(std::make_shared<FakeCommands>(log)),
          errors(std::make_shared<FakeErrors>(log)), handlers(std::make_shared<FakeHandlers>(log)),
          input(std::make_shared<FakeInputSystems>(log)), devices(std::make_shared<FakeDevices>(log)),
          prompts(std::make_shared<FakePrompts>(log)), udp(std::make_shared<FakeUdpProvider>())
    {
        Receiver::StartupOptions::instance().reset();
    }

    ~DirectorFixture() override
    {
        destroy();
        Receiver::StartupOptions::instance().reset();
    }

    Receiver::UIDirectorParts parts()
    {
        Receiver::UIDirectorParts p;
        p.sessions = sessions;
        p.windows = windows;
        p.ui = ui;
        p.commands = commands;
        if (shownErrors)
            p.errors = shownErrors;
        else
            p.errors = errors;
        if (realHandlers)
            p.makeHandlers = [](Receiver::UIDirector& d) {
                return std::make_shared<Receiver::DirectorPropertyHandlers>(d);
            };
        else
            p.handlers = handlers;
        p.input = input;
        p.devices = devices;
        p.prompts = prompts;
        p.udpStatisticsProvider = udp;
        p.statsClock = [this] { return clock.load(); };
        return p;
    }

    Receiver::UIDirector& create(int sessionCount, bool splash = false)
    {
        director = Receiver::UIDirector::createInstance(sessionCount, nullptr, &app, splash, parts());
        return *director;
    }

    void destroy()
    {
        if (!director)
            return;
        Zindra::ZindraRegistry::instance()->remove("UIDirector");
        director.reset();
    }

    // Destroys the director and forgets its sessions and windows, for the next
    // case of a table.
    void startOver()
    {
        destroy();
        log.clear();
        sessions->sessions.clear();
        sessions->nextId = 0;
        windows->windows.clear();
    }

    // Delivers everything posted so far to the GUI thread (events and queued work).
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
    }

    ScriptedSession& session(int index) { return *sessions->sessions.at(index); }
    FakeWindow& window(int index) { return *windows->windows.at(index); }

    // "Session.#.<rest>" for a session id.
    static std::string key(int id, const std::string& rest) { return "Session." + std::to_string(id) + "." + rest; }

    // The settings pages the handlers drive (after create()).
    Receiver::RecordingSettingsPanel& settingsPanel() { return ui->controlPanel->settings; }
    Receiver::DirectorPropertyHandlers& propertyHandlers() { return *director->propertyHandlers(); }

    // Set before create(): the director builds its own property handlers in
    // place of the recording double.
    bool realHandlers = false;
    // Set before create(): the director reports errors here in place of the
    // recording double (the program's reporter shows them in boxes).
    std::shared_ptr<Receiver::IErrorReporter> shownErrors;
    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    CallLog log;
    std::shared_ptr<FakeSessionServices> sessions;
    std::shared_ptr<FakeWindowFactory> windows;
    std::shared_ptr<FakeUi> ui;
    std::shared_ptr<FakeCommands> commands;
    std::shared_ptr<FakeErrors> errors;
    std::shared_ptr<FakeHandlers> handlers;
    std::shared_ptr<FakeInputSystems> input;
    std::shared_ptr<FakeDevices> devices;
    std::shared_ptr<FakePrompts> prompts;
    std::shared_ptr<FakeUdpProvider> udp;
    std::atomic<int64_t> clock{100000};
    FakeApplication app;
    std::shared_ptr<Receiver::UIDirector> director;
};

} // namespace DirectorTest
