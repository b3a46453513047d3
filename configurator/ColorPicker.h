#pragma once
// Edits a colour with its opacity, stored as one hexadecimal number:
// "0x", two alpha digits (00 transparent, ff opaque), then six digits of red,
// green and blue ("0x80b40000"); a shorter number ("0x0") is read as the
// same number written with eight digits. Digits keep the case in which they were set;
// the widget writes its own in lower case. The colour button opens the colour
// dialog; the slider sets the opacity in whole percent. colorUpdated() reports
// every change the user makes; setValue reports nothing, also when it moves
// the slider to the loaded opacity (the digits are then those of the whole
// percent).
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QSlider;

namespace ConfigApp {

class EditorDialogs;

class ColorPicker : public QWidget
{
    Q_OBJECT

public:
    explicit ColorPicker(QWidget* parent = nullptr);

    QString value() const;
    void setValue(const QString& text);

    // Where the colour dialog is opened; the toolkit's own by default.
    void setDialogs(std::shared_ptr<EditorDialogs> dialogs);

    // The form's parts.
    QPushButton* colorBox() const { return m_colorBox; }
    QLabel* hexaColor() const { return m_hexaColor; }
    QLabel* alphaLabel() const { return m_alphaLabel; }
    QSlider* alphaSlider() const { return m_alphaSlider; }
    QWidget* colorOverlay() const { return m_colorOverlay; }

Q_SIGNALS:
    void colorUpdated();

public Q_SLOTS:
    void onHexaColorClicked();
    void onAlphaSliderChanged(int percent);

private:
    void setupForm();
    int alphaNumber() const;
    void refreshColor();
    void refreshOpacity();
    void refreshOpacityLabel();

    QString m_rgbText;
    QString m_alphaText;
    std::shared_ptr<EditorDialogs> m_dialogs;

    QPushButton* m_colorBox = nullptr;
    QLabel* m_hexaColor = nullptr;
    QLabel* m_alphaLabel = nullptr;
    QSlider* m_alphaSlider = nullptr;
    QLabel* m_icon = nullptr;
    QWidget* m_colorOverlay = nullptr;
};

} // namespace ConfigApp
