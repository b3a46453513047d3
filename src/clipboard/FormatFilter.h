#pragma once
// Which clipboard format names pass a filter string. The string lists the
// accepted names between bars ("|1|13|HTML Format|"): its first bar becomes
// "(" and its last ")", and the result is a regular expression that must
// match a whole name. A filter without bars is the expression itself; an
// expression that does not compile accepts nothing.
//
// The filter comes from a Sender, so what it may cost is bounded: a filter
// longer than kMaxFilterLength accepts nothing, one call looks at the first
// kMaxNames names only, each name's verdict is remembered for the filter's
// life, and one name's match may take at most kMatchLimit steps of the
// expression engine. A filter whose match runs over that budget accepts
// nothing from then on, as an invalid one does, with one WARN line.
//
// One object may be used from several threads.
#include <QRegularExpression>
#include <QString>

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace KvrClipboard {

class FormatFilter
{
public:
    // Characters of a filter string: a list of every format name a desktop
    // registers fits many times over.
    static constexpr std::size_t kMaxFilterLength = 4096;
    // Names looked at per call: a clipboard offers a few dozen formats.
    static constexpr std::size_t kMaxNames = 256;
    // Steps of the expression engine for one name: a list of names takes a
    // few hundred, a backtracking expression runs into it within a
    // millisecond.
    static constexpr int kMatchLimit = 100000;
    // Verdicts remembered; the memory is emptied when it is full.
    static constexpr std::size_t kMaxVerdicts = 1024;
    // Names longer than this are judged each time, not remembered.
    static constexpr std::size_t kMaxRememberedName = 256;

    explicit FormatFilter(const std::string& filter);

    FormatFilter(const FormatFilter&) = delete;
    FormatFilter& operator=(const FormatFilter&) = delete;

    // The expression a filter string stands for (bars turned into a group).
    static std::string patternOf(const std::string& filter);

    const std::string& text() const { return m_text; }
    bool accepts(const std::string& name) const;
    // The accepted names among the first kMaxNames, in the order given;
    // none when the filter ran over its budget on any of them.
    std::vector<std::string> accepted(const std::vector<std::string>& names) const;

private:
    // Names and filters are narrow strings of single-byte characters.
    static QString latin1(const std::string& text);
    // The name's verdict, remembered or matched now; caller holds m_mutex.
    bool judge(const std::string& name) const;

    const std::string m_text;
    QRegularExpression m_expression;
    bool m_usable = false;

    mutable std::mutex m_mutex;
    mutable std::unordered_map<std::string, bool> m_verdicts;
    mutable bool m_overBudget = false;
    mutable bool m_namesCapLogged = false;
};

} // namespace KvrClipboard
