#pragma once
// A plain top-level frame window: a header with the title above a scroll area
// that takes the content widget. closed() is emitted whenever the window
// closes (onCloseButton, the title-bar close button, Alt+F4).
#include <QWidget>

class QLabel;
class QScrollArea;

class KvMainWindow : public QWidget
{
    Q_OBJECT

public:
    // Hides the header's minimise and maximise buttons.
    static constexpr int hideMinMaxFlag = 0x2000;

    explicit KvMainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The header's title label and the window title.
    void setTitle(const QString& title);
    // Maximum width as given; maximum height plus the header's height plus 1.
    void setMaximumContentSize(const QSize& size);
    // 0x2000 hides the minimise and maximise buttons, 0x4000 shows the minimise,
    // 0x8000 the maximise and 0x8000000 the close button; any other value is
    // applied as the window's Qt flags.
    void setWindowFlags(int flags);
    // Application-modal when true; remembered.
    void setModality(bool modal);
    bool isModal() const { return m_modal; }
    void showWindow();

    QScrollArea* scrollArea() const { return m_scrollArea; }
    QLabel* titleLabel() const { return m_title; }

Q_SIGNALS:
    void closed();

public Q_SLOTS:
    void onCloseButton();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* m_header = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_minimise = nullptr;
    QWidget* m_maximise = nullptr;
    QWidget* m_close = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    bool m_modal = false;
};
