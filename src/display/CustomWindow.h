#pragma once
// The widgets of a display window's frame: header with its three buttons,
// scroll area and background. Built in code and owned by the window.
#include <QString>

class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QWidget;

class CustomWindow
{
public:
    void setupUi(QWidget* window);
    void retranslateUi(QWidget* window);

    // The style sheet the window carries.
    static QString windowStyleSheet(const QString& fontFamily);

    QWidget* header = nullptr;
    QWidget* headerLayoutWidget = nullptr;
    QHBoxLayout* headerLayout = nullptr;
    QWidget* headerWidget = nullptr;
    QPushButton* minimizePB = nullptr;
    QPushButton* maximizePB = nullptr;
    QPushButton* closePB = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QWidget* background = nullptr;
};
