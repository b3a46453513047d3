#pragma once
// The default header of a frameless window: the product logo beside the title.
#include <QWidget>

class QLabel;

class KvMainHeader : public QWidget
{
    Q_OBJECT

public:
    explicit KvMainHeader(QWidget* parent = nullptr);

    QWidget* horizontalLayoutWidget = nullptr;
    QLabel* icon = nullptr;
    QLabel* title = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
