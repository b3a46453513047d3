#pragma once
// Which clipboard format names pass a filter string. The string lists the
// accepted names between bars ("|1|13|HTML Format|"): its first bar becomes
// "(" and its last ")", and the result is a regular expression that must
// match a whole name. A filter without bars is the expression itself; an
// expression that does not compile accepts nothing.
#include <QRegularExpression>
#include <QString>

#include <string>
#include <vector>

namespace KvrClipboard {

class FormatFilter
{
public:
    explicit FormatFilter(const std::string& filter);

    // The expression a filter string stands for (bars turned into a group).
    static std::string patternOf(const std::string& filter);

    bool accepts(const std::string& name) const;
    // The accepted names, in the order given.
    std::vector<std::string> accepted(const std::vector<std::string>& names) const;

private:
    // Names and filters are narrow strings of single-byte characters.
    static QString latin1(const std::string& text);

    QRegularExpression m_expression;
};

} // namespace KvrClipboard
