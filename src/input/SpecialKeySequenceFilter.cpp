/*
 * Compares each incoming key code with all stored sequences at one shared position, m_position,
 * and answers with a verdict for the key. A first match puts sequences in progress, each further
 * match moves the position on, and the last one activates a sequence until the first key's release
 * code arrives. When no sequence is left in progress, clearAll() starts the matching afresh and
 * the verdict asks for a replay of the held keys.
 */
#include "input/SpecialKeySequenceFilter.h"

#include "core/Log.h"

#include <algorithm>

namespace Receiver {

namespace {

// The up code of a side-specific modifier down, or NoCode.
int releaseCodeOf(int code)
{
    switch (code) {
    case SpecialKeySequenceFilter::LeftShiftDown:
    case SpecialKeySequenceFilter::RightShiftDown:
    case SpecialKeySequenceFilter::LeftCtrlDown:
    case SpecialKeySequenceFilter::RightCtrlDown:
    case SpecialKeySequenceFilter::LeftAltDown:
    case SpecialKeySequenceFilter::RightAltDown:
        // Relies on the enum placing each of these ups right after its down: LeftCtrlDown 9 gives
        // LeftCtrlUp 10.
        return code + 1;
    default:
        return SpecialKeySequenceFilter::NoCode;
    }
}

} // namespace

SpecialKeySequenceFilter::SpecialKeySequenceFilter() : QObject(nullptr) {}

SpecialKeySequenceFilter::~SpecialKeySequenceFilter() = default;

bool SpecialKeySequenceFilter::anyStarted() const
{
    return std::any_of(m_sequences.begin(), m_sequences.end(), [](const SpecialKeySequence& s) { return s.inProgress(); });
}

bool SpecialKeySequenceFilter::anyActive() const
{
    return std::any_of(m_sequences.begin(), m_sequences.end(), [](const SpecialKeySequence& s) { return s.active(); });
}

void SpecialKeySequenceFilter::clearAll()
{
    m_position = 0;
    for (SpecialKeySequence& sequence : m_sequences)
        sequence.reset();
    m_lastCode = NoCode;
    m_suppressedCode = NoCode;
}

void SpecialKeySequenceFilter::addSequence(SpecialKeySequence sequence)
{
    // Progress carried in by the argument is dropped, and the old holder of the id goes first, so
    // ids stay unique and removeSequence() can stop at the first hit.
    sequence.reset();
    removeSequence(sequence.id());
    m_sequences.push_back(std::move(sequence));
}

void SpecialKeySequenceFilter::removeSequence(int id)
{
    const auto found =
        std::find_if(m_sequences.begin(), m_sequences.end(), [id](const SpecialKeySequence& s) { return s.id() == id; });
    if (found != m_sequences.end())
        m_sequences.erase(found);
}

void SpecialKeySequenceFilter::setQuasiMode(bool on)
{
    m_quasiMode = on;
}

void SpecialKeySequenceFilter::setSendFirstKey(bool on)
{
    m_sendFirstKey = on;
}

void SpecialKeySequenceFilter::setKeyRepeat(bool on)
{
    m_keyRepeat = on;
}

void SpecialKeySequenceFilter::reset()
{
    // The signals go out before clearAll(), which wipes the active marks they depend on.
    for (const SpecialKeySequence& sequence : m_sequences)
        if (sequence.active())
            Q_EMIT signalQuasiSequenceDeactivated(sequence.id());
    clearAll();
}

int SpecialKeySequenceFilter::abandon()
{
    if (!anyStarted())
        return Pass;
    reset();
    return ReplayAndPass;
}

int SpecialKeySequenceFilter::handleSpecialKey(int code)
{
    // The same code again in mid-sequence is auto-repeat; matching it would compare it with the
    // next position and break the sequence.
    if (code == m_lastCode && anyStarted() && !m_keyRepeat)
        return Drop;
    if (code == m_suppressedCode)
        return Drop;
    m_lastCode = code;
    const bool wasActive = anyActive();
    const bool wasStarted = anyStarted();
    const bool isRelease = code == m_releaseCode;

    // Fixed before the loop, so that every sequence is tested at the same position; m_position
    // moves on only afterwards.
    const auto position = static_cast<unsigned>(m_position);
    // Signals are emitted while m_sequences is being iterated, so a directly connected slot must
    // not add or remove sequences.
    for (SpecialKeySequence& sequence : m_sequences) {
        if (wasActive && isRelease) {
            if (sequence.active())
                Q_EMIT signalQuasiSequenceDeactivated(sequence.id());
        } else if (!wasActive && !wasStarted) {
            if (sequence.matchesAt(code, position)) {
                sequence.setInProgress();
                const int release = releaseCodeOf(code);
                if (release != NoCode)
                    m_releaseCode = release;
            }
        } else if (sequence.inProgress()) {
            if (!sequence.matchesAt(code, position)) {
                sequence.reset();
            } else if (sequence.isLastIndex(static_cast<int>(position))) {
                sequence.setActive();
                Q_EMIT signalQuasiSequenceActivated(sequence.id());
            }
        }
    }

    // Take a sequence matching 9, 15, 21 at positions 0 to 2, with first-key sending on: 9 passes,
    // 15 is held, 21 activates it and is discarded, and 10, the release of 9, clears everything
    // and passes.
    int verdict;
    if (wasActive && isRelease) {
        clearAll();
        verdict = m_sendFirstKey ? Pass : Drop;
    } else if (anyActive()) {
        ++m_position;
        verdict = Discard;
    } else if (anyStarted()) {
        verdict = (m_sendFirstKey && m_position == 0) ? Pass : Hold;
        ++m_position;
    } else if (wasStarted) {
        clearAll();
        verdict = ReplayAndPass;
    } else {
        verdict = Pass;
    }

    // A mouse action is never passed from here; keys held for a started sequence are replayed
    // first.
    if (code == MouseAction) {
        verdict = wasStarted ? ReplayAndDrop : Drop;
    } else if (verdict == Pass && anyStarted() && !m_keyRepeat) {
        // The first key has gone out; its repeats are dropped until its release code or clearAll()
        // lifts this.
        m_suppressedCode = code;
        return verdict;
    }
    if (code == m_releaseCode)
        m_suppressedCode = NoCode;
    return verdict;
}

} // namespace Receiver

#include "moc_SpecialKeySequenceFilter.cpp"
