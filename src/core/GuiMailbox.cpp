/*
 * Collects work by session and kind and runs it on the mailbox's own thread. post() keeps the work
 * in a list, which holds the running order, and a map, which finds a key's entry, and sends a Qt
 * event if none is outstanding; event() answers it with deliver(), which takes the whole list.
 * List, map and wake flag change under one mutex, while the works run outside it and so may post
 * again.
 */
#include "core/GuiMailbox.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <cassert>
#include <exception>
#include <stdexcept>
#include <string>

namespace Utilities {
// The wake-up: carries nothing, the posts wait in the mailbox.
QEvent::Type GuiMailbox::wakeUpType()
{
    // The static registers the type once, so every mailbox shares the same number.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

GuiMailbox::GuiMailbox(int kinds, QObject* parent) : QObject(parent), m_kinds(kinds)
{
    if (kinds < 1)
        throw std::invalid_argument("GuiMailbox: no kinds");
}

GuiMailbox::~GuiMailbox() = default;

void GuiMailbox::checkKind(int kind) const
{
    if (kind < 0 || kind >= m_kinds)
        throw std::invalid_argument("GuiMailbox: kind " + std::to_string(kind) + " outside 0.." +
                                    std::to_string(m_kinds - 1));
}

void GuiMailbox::dropWaiting(const Key& key)
{
    auto waiting = m_waiting.find(key);
    if (waiting == m_waiting.end())
        return;
    m_order.erase(waiting->second);
    m_waiting.erase(waiting);
}

void GuiMailbox::post(int session, int kind, std::function<void()> work)
{
    checkKind(kind);
    const Key key(session, kind);
    std::function<void()> replaced; // destroyed outside the lock
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto waiting = m_waiting.find(key);
        if (waiting != m_waiting.end()) {
            replaced = std::move(waiting->second->work);
            // The old entry is removed and the new one appended, not overwritten in place: posts
            // A, B, A run as B, A.
            m_order.erase(waiting->second);
            m_waiting.erase(waiting);
        }
        m_order.push_back(Waiting{session, kind, std::move(work)});
        // List iterators stay valid while other entries come and go, so this one holds until its
        // own entry leaves the list.
        m_waiting[key] = std::prev(m_order.end());
        m_sessions.insert(session);
        m_deepest = std::max(m_deepest, m_order.size());
        assert(m_order.size() <= static_cast<size_t>(m_kinds) * m_sessions.size());
        // Only the post that finds the flag down sends an event; testing and raising it under the
        // lock keeps two simultaneous posts from both doing so.
        wake = !m_wakePosted;
        m_wakePosted = true;
    }
    if (wake)
        QCoreApplication::postEvent(this, new QEvent(wakeUpType()));
}

void GuiMailbox::run(int session, int kind, std::function<void()> work)
{
    checkKind(kind);
    if (QThread::currentThread() != thread()) {
        post(session, kind, std::move(work));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessions.insert(session);
        // The waiting post must go before the work runs, or a later deliver() would put its older
        // state over this newer one.
        dropWaiting(Key(session, kind));
    }
    work();
}

void GuiMailbox::deliver()
{
    std::list<Waiting> works;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After the swap, a work that posts to its own key adds an entry for the next wake-up and
        // leaves the list being run untouched.
        works.swap(m_order);
        m_waiting.clear();
        // A post from now on wakes the thread again.
        m_wakePosted = false;
    }
    for (const Waiting& waiting : works) {
        try {
            waiting.work();
        } catch (const std::exception& e) {
            QX_LOG_ERROR("GuiMailbox::deliver: session " << waiting.session << ", kind " << waiting.kind << ": "
                                                         << e.what());
        } catch (const std::string& error) {
            QX_LOG_ERROR("GuiMailbox::deliver: session " << waiting.session << ", kind " << waiting.kind << ": "
                                                         << error);
        }
    }
}

void GuiMailbox::forget(int session)
{
    std::list<Waiting> dropped; // destroyed outside the lock
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions.erase(session);
    for (int kind = 0; kind < m_kinds; ++kind) {
        auto waiting = m_waiting.find(Key(session, kind));
        if (waiting == m_waiting.end())
            continue;
        // splice relinks the node, so the work is neither copied nor destroyed while the mutex is
        // held.
        dropped.splice(dropped.end(), m_order, waiting->second);
        m_waiting.erase(waiting);
    }
}

size_t GuiMailbox::depth() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_order.size();
}

size_t GuiMailbox::deepest() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deepest;
}

size_t GuiMailbox::bound() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(m_kinds) * m_sessions.size();
}

bool GuiMailbox::event(QEvent* event)
{
    if (event->type() != wakeUpType())
        return QObject::event(event);
    deliver();
    return true;
}

} // namespace Utilities
