#pragma once
// Answers the editor widgets' dialogs with prepared results and records what
// each dialog was opened with.
#include "configurator/EditorDialogs.h"

#include <QColor>
#include <QString>

namespace QxTest {

class ScriptedEditorDialogs : public ConfigApp::EditorDialogs
{
public:
    QColor chooseColor(const QColor& initial, const QString& title) override
    {
        ++colorCalls;
        colorInitial = initial;
        colorTitle = title;
        return colorAnswer;
    }

    QString chooseSaveFileName(const QString& title, const QString& start, const QString& filter) override
    {
        ++fileCalls;
        fileTitle = title;
        fileStart = start;
        fileFilter = filter;
        return fileAnswer;
    }

    QColor colorAnswer; // invalid: cancelled
    QString fileAnswer; // empty: cancelled

    int colorCalls = 0;
    QColor colorInitial;
    QString colorTitle;
    int fileCalls = 0;
    QString fileTitle;
    QString fileStart;
    QString fileFilter;
};

} // namespace QxTest
