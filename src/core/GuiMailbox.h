#pragma once
// Hands work from session and servant threads to the GUI thread with at most
// one post waiting per session and kind: a later post of the same session and
// kind replaces the waiting one (the last state wins), while posts of
// different kinds never replace each other, so that what must not be lost (a
// disconnect) is a kind of its own. However fast a peer repeats a notice, the
// GUI thread runs it once per session and kind each time it comes round, and
// the number of posts waiting stays within kinds x sessions (checked in
// builds with assertions; depth() and deepest() let tests look).
//
// The waiting posts run in the order of their latest post. They wait in a map
// under the mailbox's lock, which the GUI thread takes to take them out, so
// that ThreadSanitizer sees the hand-over; Qt's posted event only wakes the
// GUI thread, one event however many posts come meanwhile. Posts still
// waiting when the mailbox goes are dropped with it.
//
//   Utilities::GuiMailbox mailbox(kKinds);            // on the GUI thread
//   mailbox.post(session, kLens, [this, session] {...});  // any thread
//   mailbox.run(session, kStatus, [this] {...});      // at once on the GUI thread
//
// A work must not delete its mailbox.
#include <QEvent>
#include <QObject>

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace Utilities {

class GuiMailbox : public QObject
{
    Q_OBJECT
public:
    // kinds: the kinds are 0 .. kinds - 1. The mailbox belongs to the thread
    // that makes it (the GUI thread).
    explicit GuiMailbox(int kinds, QObject* parent = nullptr);
    ~GuiMailbox() override;

    // Any thread: the work waits for the GUI thread in place of the
    // session's waiting post of the kind, if any. A kind outside 0 .. kinds
    // - 1 throws std::invalid_argument.
    void post(int session, int kind, std::function<void()> work);
    // The same, except that on the mailbox's own thread the work runs at once
    // and a waiting post of the session and kind, older, is dropped.
    void run(int session, int kind, std::function<void()> work);
    // The mailbox's thread: runs every waiting post now. A work that throws
    // is logged; the rest still run.
    void deliver();
    // Any thread, once the session has gone and nothing posts for it any
    // more: its waiting posts are dropped, and it no longer counts in the
    // bound.
    void forget(int session);

    // The posts waiting now; the most that ever waited at once; the bound
    // the waiting posts stay within: kinds x the sessions that have posted
    // and are not forgotten.
    size_t depth() const;
    size_t deepest() const;
    size_t bound() const;
    // The type of the wake-up event every mailbox posts, for tests that
    // deliver the mailboxes' posts only (QCoreApplication::sendPostedEvents).
    static QEvent::Type wakeUpType();

protected:
    bool event(QEvent* event) override;

private:
    struct Waiting
    {
        int session;
        int kind;
        std::function<void()> work;
    };
    using Key = std::pair<int, int>;

    void checkKind(int kind) const;
    // Under m_mutex.
    void dropWaiting(const Key& key);

    const int m_kinds;
    mutable std::mutex m_mutex; // leaf
    std::list<Waiting> m_order; // under m_mutex, oldest latest post first
    std::map<Key, std::list<Waiting>::iterator> m_waiting; // under m_mutex
    std::set<int> m_sessions;   // under m_mutex
    size_t m_deepest = 0;       // under m_mutex
    bool m_wakePosted = false;  // under m_mutex
};

} // namespace Utilities
