#pragma once
// Fixtures for the settings tests: a temporary home and configuration folder,
// and the process-wide settings store made afresh under it.
#include "app/UserProperties.h"
#include "core/Singleton.h"

#include <QByteArray>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <string>

namespace QxAppTest {

// Points HOME and XDG_CONFIG_HOME at a new temporary folder (and Qt's per-user
// settings with them), creates the log folder "kvremote/qxreceiver" in it, and
// puts everything back when it ends.
class TempHome
{
public:
    TempHome()
        : m_hadHome(qEnvironmentVariableIsSet("HOME")), m_oldHome(qgetenv("HOME")),
          m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("kvremote/qxreceiver"));
        QDir(m_dir.path()).mkpath(QStringLiteral("config"));
        qputenv("HOME", m_dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", configPath().toUtf8());
        // Qt reads the configuration folder once per process.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configPath());
    }
    ~TempHome()
    {
        restore("HOME", m_hadHome, m_oldHome);
        restore("XDG_CONFIG_HOME", m_hadConfig, m_oldConfig);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString configPath() const { return m_dir.path() + QStringLiteral("/config"); }
    std::string logFolder() const
    {
        return (m_dir.path() + QStringLiteral("/kvremote/qxreceiver")).toStdString();
    }
    std::string defaultLogFile() const { return logFolder() + "/qx.log"; }

private:
    static void restore(const char* name, bool had, const QByteArray& value)
    {
        if (had)
            qputenv(name, value);
        else
            qunsetenv(name);
    }

    QTemporaryDir m_dir;
    bool m_hadHome;
    QByteArray m_oldHome;
    bool m_hadConfig;
    QByteArray m_oldConfig;
};

// The process-wide store made afresh while this object lives (make it after
// the TempHome whose folder the defaults should use).
class FreshSingletonStore
{
public:
    FreshSingletonStore()
    {
        Utilities::Singleton<Receiver::UserProperties>::destroyInstance();
        m_store = Utilities::Singleton<Receiver::UserProperties>::instance();
    }
    ~FreshSingletonStore() { Utilities::Singleton<Receiver::UserProperties>::destroyInstance(); }
    FreshSingletonStore(const FreshSingletonStore&) = delete;
    FreshSingletonStore& operator=(const FreshSingletonStore&) = delete;

    Receiver::UserProperties& operator*() const { return *m_store; }
    Receiver::UserProperties* operator->() const { return m_store; }

private:
    Receiver::UserProperties* m_store;
};

} // namespace QxAppTest
