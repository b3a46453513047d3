/*
 * Holds a colour as two strings of hexadecimal digits, one for the opacity and one for red, green
 * and blue, and redraws the form from them. value() joins the two; setValue splits a number into
 * them and moves the slider to match. The slider and the colour dialog each rewrite one string,
 * refresh the preview and emit colorUpdated. Loading a value can pass through the slider's slot as
 * well, so setValue blocks this widget's own signals meanwhile.
 */
#include "configurator/ColorPicker.h"

#include "configurator/StandardEditorDialogs.h"

#include <QColor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

namespace ConfigApp {

namespace {

const QString kEmptyValue = QStringLiteral("0x55ff0000");
const QString kColorTemplate = QStringLiteral("background-color:#COLOR#");
const QString kColorPlaceholder = QStringLiteral("#COLOR#");

// n * numerator / denominator, rounded half up (all non-negative).
int scaleRounded(int n, int numerator, int denominator)
{
    // Adding half the denominator before the division rounds it, with everything doubled to stay
    // in integers: 50 percent gives (2 * 50 * 255 + 100) / 200 = 128, alpha "80".
    return (2 * n * numerator + denominator) / (2 * denominator);
}

} // namespace

ColorPicker::ColorPicker(QWidget* parent)
    : QWidget(parent), m_dialogs(std::make_shared<StandardEditorDialogs>())
{
    setupForm();
    // Connected after the form is built, so setting the slider to 100 there runs no slot.
    connect(m_colorBox, &QPushButton::clicked, this, &ColorPicker::onHexaColorClicked);
    connect(m_alphaSlider, &QSlider::valueChanged, this, &ColorPicker::onAlphaSliderChanged);
}

void ColorPicker::setupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ColorPicker"));
    setWindowTitle(QStringLiteral("Form"));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);

    auto* colorRow = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Color:"), this);
    label->setObjectName(QStringLiteral("label"));
    m_colorBox = new QPushButton(this);
    m_colorBox->setObjectName(QStringLiteral("colorBox"));
    m_colorBox->setFixedSize(25, 25);
    m_hexaColor = new QLabel(this);
    m_hexaColor->setObjectName(QStringLiteral("hexaColor"));
    m_hexaColor->setMinimumWidth(100);
    colorRow->addWidget(label);
    colorRow->addWidget(m_colorBox);
    colorRow->addWidget(m_hexaColor);
    colorRow->addStretch();

    auto* opacityRow = new QHBoxLayout;
    auto* label2 = new QLabel(QStringLiteral("Opacity:"), this);
    label2->setObjectName(QStringLiteral("label_2"));
    m_alphaLabel = new QLabel(QStringLiteral("(100)"), this);
    m_alphaLabel->setObjectName(QStringLiteral("alphaLabel"));
    m_alphaLabel->setFixedWidth(35);
    m_alphaLabel->setAlignment(Qt::AlignCenter);
    auto* label3 = new QLabel(QStringLiteral("0"), this);
    label3->setObjectName(QStringLiteral("label_3"));
    m_alphaSlider = new QSlider(Qt::Horizontal, this);
    m_alphaSlider->setObjectName(QStringLiteral("alphaSlider"));
    m_alphaSlider->setRange(0, 100);
    m_alphaSlider->setPageStep(1);
    m_alphaSlider->setValue(100);
    m_alphaSlider->setFixedWidth(140);
    auto* label4 = new QLabel(QStringLiteral("100"), this);
    label4->setObjectName(QStringLiteral("label_4"));
    opacityRow->addWidget(label2);
    opacityRow->addWidget(m_alphaLabel);
    opacityRow->addWidget(label3);
    opacityRow->addWidget(m_alphaSlider);
    opacityRow->addWidget(label4);
    opacityRow->addStretch();

    // The preview: the colour with its opacity over a picture.
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("icon"));
    m_icon->setFixedSize(50, 50);
    // The #icon selector matches the object name set above and keeps the picture off the overlay,
    // which is a child and would otherwise take on the style.
    m_icon->setStyleSheet(QStringLiteral("#icon { background-image: url(:/icon/kv); }"));
    m_colorOverlay = new QWidget(m_icon);
    m_colorOverlay->setObjectName(QStringLiteral("colorOverlay"));
    m_colorOverlay->setGeometry(0, 0, 50, 50);

    grid->addLayout(colorRow, 0, 0);
    grid->addLayout(opacityRow, 1, 0);
    grid->addWidget(m_icon, 0, 1, 2, 1);
}

void ColorPicker::setDialogs(std::shared_ptr<EditorDialogs> dialogs)
{
    // Null brings back the standard dialogs, so m_dialogs can be used without a check.
    m_dialogs = dialogs ? std::move(dialogs) : std::make_shared<StandardEditorDialogs>();
}

QString ColorPicker::value() const
{
    return QStringLiteral("0x") + m_alphaText + m_rgbText;
}

void ColorPicker::setValue(const QString& text)
{
    QString value = text.isEmpty() ? kEmptyValue : text;
    // A shorter hexadecimal number ("0x0", the receiver's default) is the
    // same number written with all eight digits: the digits below are taken
    // by position.
    bool isNumber = false;
    if (value.size() > 2 && value.size() < 10 && value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        // Only the success flag matters here; text that is no hexadecimal number is left unpadded.
        // "0x0" becomes "0x00000000", and "0xff0000" becomes "0x00ff0000", fully transparent.
        value.mid(2).toUInt(&isNumber, 16);
        if (isNumber)
            value = value.left(2) + value.mid(2).rightJustified(8, QLatin1Char('0'));
    }
    m_rgbText = value.right(6);
    m_alphaText = value.mid(2, 2);
    // A value set from code is no change of the user's, also when the
    // slider moves to its opacity.
    const QSignalBlocker blocker(this);
    // Needed although the slider's slot refreshes the colour too: that slot does not run when the
    // slider already stands at the right percent.
    refreshColor();
    refreshOpacity();
}

int ColorPicker::alphaNumber() const
{
    bool ok = false;
    const int alpha = m_alphaText.toInt(&ok, 16);
    // Digits that cannot be read count as fully transparent.
    if (!ok || alpha < 0)
        return 0;
    return qMin(alpha, 255);
}

void ColorPicker::refreshColor()
{
    const QString colorName = QLatin1Char('#') + m_rgbText;
    m_hexaColor->setText(colorName);
    m_colorBox->setStyleSheet(QString(kColorTemplate).replace(kColorPlaceholder, colorName));
    // The button shows the colour opaque; only the overlay gets the alpha, as a number from 0 to
    // 255.
    const QColor color(colorName);
    const QString rgba = QStringLiteral("rgba(%1,%2,%3,%4)")
                             .arg(color.red())
                             .arg(color.green())
                             .arg(color.blue())
                             .arg(alphaNumber());
    m_colorOverlay->setStyleSheet(QString(kColorTemplate).replace(kColorPlaceholder, rgba));
}

void ColorPicker::refreshOpacityLabel()
{
    m_alphaLabel->setText(QStringLiteral("(%1)").arg(m_alphaSlider->value()));
}

void ColorPicker::refreshOpacity()
{
    // Moving the slider brings the alpha to its whole percent.
    m_alphaSlider->setValue(scaleRounded(alphaNumber(), 100, 255));
    // An unmoved slider emits nothing, so the label is refreshed here as well.
    refreshOpacityLabel();
}

void ColorPicker::onAlphaSliderChanged(int percent)
{
    const int alpha = scaleRounded(qBound(0, percent, 100), 255, 100);
    // Padded to two digits because setValue takes them by position: 2 percent gives 5, written
    // "05".
    m_alphaText = QStringLiteral("%1").arg(alpha, 2, 16, QLatin1Char('0'));
    refreshOpacityLabel();
    refreshColor();
    Q_EMIT colorUpdated();
}

void ColorPicker::onHexaColorClicked()
{
    const QColor chosen =
        m_dialogs->chooseColor(QColor(QLatin1Char('#') + m_rgbText), QStringLiteral("Select Color"));
    // An invalid colour means nothing was chosen: the digits stay and no change is reported.
    if (!chosen.isValid())
        return;
    // HexRgb leaves out the alpha, so the opacity set by the slider is kept; mid(1) drops the "#".
    m_rgbText = chosen.name(QColor::HexRgb).mid(1).toLower();
    refreshColor();
    Q_EMIT colorUpdated();
}

} // namespace ConfigApp

#include "moc_ColorPicker.cpp"
