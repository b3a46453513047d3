/*
 * Turns a key-sequence text into number codes and checks or matches against them. parse() splits
 * the text at the separator and maps each "key state" item to a code, leaving out items it cannot
 * read. validateSpecialKeySequence() relies on that: fewer codes than items means the text is not
 * valid. matchesAt() compares one incoming code with the stored one at an index.
 */
#include "input/keybd/SpecialKeySequence.h"

#include <QRegularExpression>
#include <QStringList>

namespace Receiver {

namespace {

// Code of a key pressed; the release is the next code.
int downCode(const QString& key)
{
    static const struct { const char* name; int down; } keys[] = {
        {"LSHIFT", 0}, {"RSHIFT", 2}, {"SHIFT", 4}, {"SPACE", 6}, {"LCTRL", 9}, {"RCTRL", 11},
        {"CTRL", 13},  {"LALT", 15},  {"RALT", 17}, {"ALT", 19},  {"END", 21},
    };
    for (const auto& k : keys)
        if (key == QLatin1String(k.name))
            return k.down;
    return -1;
}

} // namespace

SpecialKeySequence::SpecialKeySequence(const QString& text, const QString& separator, int id)
    : m_codes(parse(text, separator))
    , m_id(id)
{
}

std::vector<int> SpecialKeySequence::parse(const QString& text, const QString& separator)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    std::vector<int> codes;
    const QStringList items = text.split(separator, Qt::SkipEmptyParts, Qt::CaseSensitive);
    for (int i = 0; i < items.size(); ++i) {
        // An item that is not exactly two words leaves key empty, so downCode() gives -1 and the
        // item is skipped.
        const QStringList words = items.at(i).split(blanks, Qt::SkipEmptyParts);
        QString key;
        QString state;
        if (words.size() == 2) {
            key = words.at(0).toUpper();
            state = words.at(1).toUpper();
        }
        // A sequence begins with pressing a key other than Space.
        if (i == 0 && (key == QLatin1String("SPACE") || state == QLatin1String("UP")))
            break;
        const int down = downCode(key);
        if (down < 0)
            continue;
        // Upper and lower case do not matter: "LShift Down, Space Down, Space Up" gives 0, 6, 7.
        if (state == QLatin1String("DOWN"))
            codes.push_back(down);
        else if (state == QLatin1String("UP"))
            codes.push_back(down + 1);
    }
    return codes;
}

bool SpecialKeySequence::matchesAt(int code, unsigned index) const
{
    if (index >= m_codes.size())
        return false;
    const int expected = m_codes[index];
    // Generic modifiers match either side's key.
    static const struct { int generic; int left; int right; } sides[] = {
        {4, 0, 2}, {5, 1, 3}, {13, 9, 11}, {14, 10, 12}, {19, 15, 17}, {20, 16, 18},
    };
    // The match is one-way: a stored SHIFT press (4) accepts LSHIFT (0) or RSHIFT (2), but a
    // stored LSHIFT press accepts only 0.
    for (const auto& s : sides)
        if (expected == s.generic && (code == s.left || code == s.right))
            return true;
    return code == expected;
}

bool SpecialKeySequence::isLastIndex(int index) const
{
    return static_cast<long>(m_codes.size()) == static_cast<long>(index) + 1;
}

int validateSpecialKeySequence(const QString& text, const QString& separator, unsigned minCount, unsigned maxCount)
{
    const auto items = static_cast<unsigned>(text.split(separator, Qt::SkipEmptyParts, Qt::CaseSensitive).size());
    // Checked before the limits, so "Space Down" alone, one item but no codes, gives 3 and not 1.
    if (items != SpecialKeySequence::parse(text, separator).size())
        return 3;
    if (items < minCount)
        return 1;
    if (items > maxCount)
        return 2;
    return 0;
}

} // namespace Receiver
