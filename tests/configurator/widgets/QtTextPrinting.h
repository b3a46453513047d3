#pragma once
// Shows Qt texts as readable UTF-8 in test failure messages.
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
