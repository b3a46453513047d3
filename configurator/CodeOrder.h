#pragma once
// The order in which the editor lists entries known by code (clipboard
// formats, choice values): numeric codes first, by value, then the others by
// their text. Tables handed over as hashes carry no order of their own.
#include <QString>
#include <QStringList>

namespace ConfigApp {

class CodeOrder
{
public:
    static bool less(const QString& a, const QString& b);
    static QStringList sorted(QStringList codes);
};

} // namespace ConfigApp
