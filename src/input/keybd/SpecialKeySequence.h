#pragma once
// A setup-mode key sequence ("Shift Down, Space Down, Space Up") as key codes,
// with the matching state the keyboard filter keeps while it watches keys.
#include <QString>

#include <vector>

namespace Receiver {

class SpecialKeySequence
{
public:
    SpecialKeySequence(const QString& text, const QString& separator, int id);

    const std::vector<int>& codes() const { return m_codes; }
    bool matchesAt(int code, unsigned index) const;
    bool isLastIndex(int index) const;

    void setInProgress() { m_inProgress = true; }
    void setActive()
    {
        m_inProgress = false;
        m_active = true;
    }
    void reset()
    {
        m_inProgress = false;
        m_active = false;
    }
    int id() const { return m_id; }
    bool active() const { return m_active; }
    bool inProgress() const { return m_inProgress; }

    static std::vector<int> parse(const QString& text, const QString& separator);

private:
    std::vector<int> m_codes;
    bool m_inProgress = false;
    bool m_active = false;
    int m_id;
};

// 0 valid; 1 fewer than minCount items; 2 more than maxCount; 3 an item was not
// understood or the sequence cannot start that way.
int validateSpecialKeySequence(const QString& text, const QString& separator, unsigned minCount, unsigned maxCount);

} // namespace Receiver
