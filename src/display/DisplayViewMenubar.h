#pragma once
// The menubar across the top of a display window: logo, image quality button,
// bandwidth and frame-rate readouts, transport status and the window's buttons.
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace Receiver {

class DisplayViewMenubar : public QWidget
{
    Q_OBJECT
public:
    explicit DisplayViewMenubar(QWidget* window);

    static int hiddenHeight() { return 25; }
    static int fullHeight() { return 51; }
    static int heightDifference() { return 26; }
    int menubarHeight() const { return m_height; }
    bool isFullHeight() const { return m_height == fullHeight(); }
    void setMenuShown(bool shown);

    bool touchMode() const { return m_touchMode; }
    void setTouchMode(bool touch);
    void arrangeButtons();
    void resetButtons();
    void addHoverStyles();
    void adjustForTouch(bool limitWidth);
    void enterVirtualMouseMode();
    void restoreControls();
    void uncheckSettingsButton();
    void setTopBorder(bool on);
    void updateCodecControls(bool lossless, int quality, const QString& toolTip);

    // The form's widgets.
    QWidget* headerLayoutWidget = nullptr;
    QHBoxLayout* headerLayout = nullptr;
    QLabel* logo = nullptr;
    QLabel* appTitle = nullptr;
    QWidget* senderInfo = nullptr;
    QWidget* senderLayoutLayoutWidget = nullptr;
    QHBoxLayout* senderLayout = nullptr;
    QLabel* spc07 = nullptr;
    QLabel* workstationTL = nullptr;
    QLabel* spc02 = nullptr;
    QPushButton* imgQualityTL = nullptr;
    QLabel* spc08 = nullptr;
    QWidget* kvTarvoContainer = nullptr;
    QWidget* horizontalLayoutWidget = nullptr;
    QHBoxLayout* kvTarvoLayout = nullptr;
    QLabel* lbKvTarvoIndicator = nullptr;
    QLabel* lbKvTarvoStatus = nullptr;
    QLabel* spc03 = nullptr;
    QLabel* lbBandwidth = nullptr;
    QLabel* lbUpdates = nullptr;
    QLabel* spc04 = nullptr;
    QPushButton* keyboardPB = nullptr;
    QPushButton* virtualMousePB = nullptr;
    QPushButton* bordersPB = nullptr;
    QPushButton* commandPB = nullptr;
    QPushButton* ctrlAltDelPB = nullptr;
    QPushButton* settingsPB = nullptr;
    QPushButton* minimizePBDesk = nullptr;
    QPushButton* closePBDesk = nullptr;
    QLabel* spc05 = nullptr;
    QPushButton* minimizePB = nullptr;
    QLabel* spc06 = nullptr;
    QPushButton* closePB = nullptr;
    QWidget* bgWidget = nullptr;

signals:
    void leaveMenu();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUi();
    void retranslateUi();
    QList<QPushButton*> controlButtons() const;

    bool m_qualityFixed = false;
    // The largest font size at which the lossless text fits the quality
    // label, for the text and the limit it was found for
    // (updateCodecControls); -1: not yet found.
    int m_losslessFontSize = -1;
    int m_losslessFontLimit = -1;
    QString m_losslessFontText;
    int m_height = 51;
    bool m_touchMode = false;
};

} // namespace Receiver
