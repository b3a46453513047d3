/*
 * Compiles a filter string once into an anchored expression and then judges format names against
 * it. Both public checks go through judge, which looks in the remembered verdicts before it runs
 * the expression. The mutex covers the verdicts and the two flags that change later; the text, the
 * expression and m_usable are fixed after construction. Once a match runs over its budget, the
 * object refuses names for the rest of its life.
 */
#include "clipboard/FormatFilter.h"

#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "core/PeerText.h"

#include <QString>

namespace KvrClipboard {

namespace {

// Bytes of a filter a log line shows.
constexpr std::size_t kFormatFilterLogLimit = 64;

} // namespace

FormatFilter::FormatFilter(const std::string& filter) : m_text(filter)
{
    // Returning here leaves m_usable false, so the long text is never compiled.
    if (filter.size() > kMaxFilterLength) {
        QX_LOG_REPEATED(TRACE_WARN, "FormatFilter: filters too long",
                        "FormatFilter: a filter of " << filter.size() << " characters is longer than the "
                                                     << kMaxFilterLength << " taken; it accepts nothing");
        return;
    }
    // The engine's step limit goes first, ahead of the anchored expression:
    // the Sender's text cannot start the pattern, so it cannot raise it.
    const QString limit = QStringLiteral("(*LIMIT_MATCH=%1)").arg(kMatchLimit);
    m_expression.setPattern(limit + QRegularExpression::anchoredPattern(latin1(patternOf(filter))));
    m_usable = m_expression.isValid();
}

QString FormatFilter::latin1(const std::string& text)
{
    // Each byte becomes one character and the length is passed along, so a 0 byte inside the text
    // does not cut it short.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FormatFilter::patternOf(const std::string& filter)
{
    std::string pattern = filter;
    // "|1|13|HTML Format|" becomes "(1|13|HTML Format)", the inner bars staying as alternatives.
    // With a single bar, "a|b" becomes "a(b", since no second bar is left to close the group; that
    // does not compile and accepts nothing.
    const size_t first = pattern.find('|');
    if (first != std::string::npos) {
        pattern[first] = '(';
        const size_t last = pattern.rfind('|');
        if (last != std::string::npos)
            pattern[last] = ')';
    }
    return pattern;
}

bool FormatFilter::judge(const std::string& name) const
{
    if (m_overBudget)
        return false;
    const auto known = m_verdicts.find(name);
    if (known != m_verdicts.end())
        return known->second;
    const QRegularExpressionMatch match = m_expression.match(latin1(name));
    // A match that stops on an engine limit is not valid.
    if (!match.isValid()) {
        m_overBudget = true;
        m_verdicts.clear();
        QX_LOG_REPEATED(TRACE_WARN, "FormatFilter: filters cut",
                        "FormatFilter: the filter \"" << Utilities::PeerText(m_text, kFormatFilterLogLimit)
                                                      << "\" ran over its matching budget of " << kMatchLimit
                                                      << " steps for one name; it accepts nothing");
        return false;
    }
    const bool verdict = match.hasMatch();
    if (name.size() <= kMaxRememberedName) {
        // Emptying the whole map is enough: a forgotten name is simply matched again.
        if (m_verdicts.size() >= kMaxVerdicts)
            m_verdicts.clear();
        m_verdicts.emplace(name, verdict);
    }
    return verdict;
}

bool FormatFilter::accepts(const std::string& name) const
{
    if (!m_usable)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return judge(name);
}

std::vector<std::string> FormatFilter::accepted(const std::vector<std::string>& names) const
{
    std::vector<std::string> result;
    if (!m_usable)
        return result;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (names.size() > kMaxNames && !m_namesCapLogged) {
        m_namesCapLogged = true;
        QX_LOG_REPEATED(TRACE_WARN, "FormatFilter: format lists cut",
                        "FormatFilter: " << names.size() << " format names offered at once; the first "
                                         << kMaxNames << " are looked at");
    }
    const std::size_t count = names.size() < kMaxNames ? names.size() : kMaxNames;
    for (std::size_t i = 0; i < count; ++i) {
        if (judge(names[i]))
            result.push_back(names[i]);
    }
    // Names accepted before the overrun are dropped as well, so the result does not depend on
    // where in the list it happened.
    if (m_overBudget)
        result.clear();
    return result;
}

} // namespace KvrClipboard
