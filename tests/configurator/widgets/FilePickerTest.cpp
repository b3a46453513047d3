/*
 * Checks that a file picker keeps its line edit, value() and fileChanged signal in step, whether
 * the path is typed, set from code or chosen in a dialog. The scripted dialog records what it was
 * asked and returns the prepared answer, where an empty one stands for cancelling.
 */
#include "configurator/FilePicker.h"

#include "ScriptedEditorDialogs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "QtTextPrinting.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using ConfigApp::FilePicker;

TEST(FilePickerTest, EachKeystrokeAndEachValueFromCodeReportsAChange)
{
    FilePicker picker;
    QSignalSpy changed(&picker, &FilePicker::fileChanged);
    QTest::keyClicks(picker.lineEdit(), QStringLiteral("a/b"));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(picker.value(), QStringLiteral("a/b"));

    // A value set from code counts as a change here, so the total goes from 3 to 4.
    picker.setValue(QStringLiteral("/var/log/qx.log"));
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(picker.lineEdit()->text(), QStringLiteral("/var/log/qx.log"));
}

TEST(FilePickerTest, TheDialogStartsAtTheCurrentPathAndItsChoiceIsShownAndReportedOnce)
{
    auto dialogs = std::make_shared<QxTest::ScriptedEditorDialogs>();
    FilePicker picker;
    picker.setDialogs(dialogs);
    picker.setValue(QStringLiteral("/home/a/qx.log"));
    QSignalSpy changed(&picker, &FilePicker::fileChanged);

    const struct
    {
        const char* answer;
        const char* value;
        int reports;
    } steps[] = {
        {"/home/a/new file.log", "/home/a/new file.log", 1},
        {"", "/home/a/new file.log", 0},                     // cancelled
        {"/home/a/new file.log", "/home/a/new file.log", 1}, // the same name again
    };
    // The rows build on each other: the third finds the path the first one chose. A QLineEdit
    // emits no textChanged for an unchanged text, so the report expected there cannot come from
    // that signal, and the first row shows that a changed text must not be reported twice.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.answer);
        const QString before = picker.value();
        changed.clear();
        dialogs->fileAnswer = QString::fromUtf8(step.answer);
        QTest::mouseClick(picker.searchButton(), Qt::LeftButton);
        EXPECT_EQ(dialogs->fileStart, before);
        EXPECT_EQ(picker.value(), QString::fromUtf8(step.value));
        EXPECT_EQ(changed.count(), step.reports);
    }
    EXPECT_EQ(dialogs->fileCalls, 3);
    EXPECT_EQ(dialogs->fileTitle, QStringLiteral("Choose File"));
    EXPECT_EQ(dialogs->fileFilter, QStringLiteral("All Files (*)"));
}

} // namespace
