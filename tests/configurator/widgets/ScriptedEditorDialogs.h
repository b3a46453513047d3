#pragma once
// Answers the editor's dialogs with prepared results and records what each
// dialog was opened with.
#include "configurator/EditorDialogs.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>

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

    void showMessage(const QString& text) override
    {
        messages.append(text);
        if (onMessage)
            onMessage(text);
    }

    bool confirmRestore(const QString& text, const QString& informativeText) override
    {
        ++confirmCalls;
        confirmText = text;
        confirmInformativeText = informativeText;
        return confirmAnswer;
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

    QStringList messages; // every message box, in order
    std::function<void(const QString&)> onMessage; // runs while a box is open
    bool confirmAnswer = false; // false: Cancel
    int confirmCalls = 0;
    QString confirmText;
    QString confirmInformativeText;
};

} // namespace QxTest
