/*
 * Splits the looked-up account name into domain and user, and publishes the most recently
 * constructed object through one atomic pointer until a destructor clears it.
 */
#include "display/WindowsFileDirectory.h"

#include "platform/LoggedOnUser.h"

#include <QStringList>

#include <atomic>

namespace Receiver {

namespace {
// Read without a lock by the factory before it takes its own.
std::atomic<WindowsFileDirectory*> g_instance{nullptr};
}

WindowsFileDirectory::WindowsFileDirectory(NameLookup lookup)
    : m_lookup(lookup ? std::move(lookup) : NameLookup(&Platform::samCompatibleUserName))
{
    g_instance = this;
}

WindowsFileDirectory::~WindowsFileDirectory()
{
    g_instance = nullptr;
}

WindowsFileDirectory* WindowsFileDirectory::instance()
{
    return g_instance.load();
}

bool WindowsFileDirectory::getUserName()
{
    std::string name;
    if (!m_lookup(name))
        return false;
    // Both parts end up in upper case: "corp\alice" gives domain CORP and user ALICE. A failed
    // lookup has returned before this and leaves the former names.
    const QStringList parts = QString::fromUtf8(name.c_str()).toUpper().split(QStringLiteral("\\"), Qt::KeepEmptyParts);
    m_domain = parts.value(0);
    m_userName = parts.value(1);
    return true;
}

} // namespace Receiver

#include "moc_WindowsFileDirectory.cpp"
