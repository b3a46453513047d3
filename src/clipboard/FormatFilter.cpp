#include "clipboard/FormatFilter.h"

#include <QString>

namespace KvrClipboard {

FormatFilter::FormatFilter(const std::string& filter)
    : m_expression(QRegularExpression::anchoredPattern(latin1(patternOf(filter))))
{
}

QString FormatFilter::latin1(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FormatFilter::patternOf(const std::string& filter)
{
    std::string pattern = filter;
    const size_t first = pattern.find('|');
    if (first != std::string::npos) {
        pattern[first] = '(';
        const size_t last = pattern.rfind('|');
        if (last != std::string::npos)
            pattern[last] = ')';
    }
    return pattern;
}

bool FormatFilter::accepts(const std::string& name) const
{
    if (!m_expression.isValid())
        return false;
    return m_expression.match(latin1(name)).hasMatch();
}

std::vector<std::string> FormatFilter::accepted(const std::vector<std::string>& names) const
{
    std::vector<std::string> result;
    for (const std::string& name : names) {
        if (accepts(name))
            result.push_back(name);
    }
    return result;
}

} // namespace KvrClipboard
