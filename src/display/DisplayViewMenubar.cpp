/*
 * Builds a display window's menubar in code and switches its buttons between desktop and touch
 * use. The constructor creates the widgets and one style sheet that finds them by object name;
 * later calls hide, check or disable buttons. The touch flag steers the button layout and hover
 * styles, so it is stored before they are applied. The codec update records whether the quality is
 * fixed, and restoreControls reads that to keep the quality button disabled. The inner layout
 * widgets are placed by geometry rather than by a layout, so resizeEvent has to stretch them.
 */
#include "display/DisplayViewMenubar.h"

#include "core/Log.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpacerItem>

#include <algorithm>

namespace Receiver {

namespace {

// Equals 2^24 - 1, the largest widget size Qt accepts, so as a maximum it means no limit.
constexpr int kMaxExtent = 16777215;

// An empty label at most 2 pixels wide. Its separator picture comes from the style sheet rule for
// spc01 to spc08, so a name outside that list would draw nothing but the background.
QLabel* spacerLabel(QWidget* parent, const char* name, int maxHeight = kMaxExtent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setMaximumSize(2, maxHeight);
    return label;
}

// The object name is what the style sheet selects on, so renaming a button here without changing
// the sheet drops its icon. The parent owns the button.
QPushButton* button(QWidget* parent, const char* name, int w, int h, bool checkable)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(w, h);
    b->setCheckable(checkable);
    b->setChecked(false);
    return b;
}

// For bordersPB with :/icons/border and onHover set, the normal image is :/icons/border, and the
// pressed, checked, focus and hover states share :/icons/border-active. An image passed here
// therefore needs a second resource with the -active suffix.
QString activeRules(const char* name, const char* image, bool onHover)
{
    QString rule = QStringLiteral("QPushButton#%1 { background-image: url(%2); }\n").arg(QLatin1String(name), QLatin1String(image));
    QString states = QStringLiteral("QPushButton#%1:pressed, QPushButton#%1:checked, QPushButton#%1:focus")
                         .arg(QLatin1String(name));
    if (onHover)
        states += QStringLiteral(", QPushButton#%1:hover").arg(QLatin1String(name));
    return rule + states + QStringLiteral(" { background-image: url(%1-active); }\n").arg(QLatin1String(image));
}

QString menubarStyleSheet(const QString& font)
{
    // The font family replaces %1 in this text. Another % followed by a digit would be taken as a
    // placeholder too, which is why the per-button rules are appended after arg() has run.
    QString sheet = QStringLiteral(
        "QWidget { background: #E6E7E9; }\n"
        "QWidget#bgWidget { border: 20px solid #E6E7E9; border-image: none; }\n"
        "QWidget#headerLayoutWidget { background: #E5E8E8; border-top: 1px solid #C0C0C0; }\n"
        "QLabel { background: #E6E7E9; color: #767676; font-family: \"%1\"; font-size: 16px; }\n"
        "QLabel#logo { background-image: url(:/icons/qxs); }\n"
        "QLabel#appTitle { font-size: 20px; color: black; }\n"
        "QLabel#screenIcon { image: url(:icons/screen-dv); }\n"
        "QPushButton#imgQualityTL { padding: 0px 27px 2px 0px; background-image: url(:/buttons/image-quality);"
        " background-position: top left; font-size: 15px; text-align: right; color: #767676; }\n"
        "QPushButton#imgQualityTL:hover, QPushButton#imgQualityTL:focus { background-position: top right; }\n"
        "QPushButton#imgQualityTL:pressed { background-position: bottom left; }\n"
        "QLabel#spc01, QLabel#spc02, QLabel#spc03, QLabel#spc04, QLabel#spc05, QLabel#spc06, QLabel#spc07,"
        " QLabel#spc08 { image: url(:background/spacer); }\n"
        "QLabel#lbKvTarvoIndicator { background: #767676; border-radius: 6px; }\n"
        "QLabel#lbKvTarvoStatus { font-size: 13px; font-weight: bold; }\n"
        "QPushButton { background: #E6E7E9; border-image: url(:/buttons/empty); color: #ccc; }\n"
        "QPushButton:disabled { background-position: top right; }\n"
        "QPushButton#snapPB { background-image: url(:/icons/snap); }\n"
        "QPushButton#helpPB { background-image: url(:/icons/help-light); }\n"
        "QPushButton#minimizePBDesk { background-image: url(:/buttons/header-minimize-container); }\n"
        "QPushButton#closePBDesk { background-image: url(:/buttons/header-close-container); }\n"
        "QPushButton#minimizePBDesk:hover, QPushButton#minimizePBDesk:focus, QPushButton#minimizePBDesk:checked,"
        " QPushButton#closePBDesk:hover, QPushButton#closePBDesk:focus, QPushButton#closePBDesk:checked"
        " { background-position: top right; }\n"
        "QPushButton#minimizePBDesk:pressed, QPushButton#closePBDesk:pressed { background-position: bottom left; }\n"
        "QPushButton#minimizePBDesk:disabled, QPushButton#closePBDesk:disabled"
        " { background-position: bottom right; }\n").arg(font);
    // False leaves out the hover image. ctrlAltDelPB and settingsPB get theirs from
    // addHoverStyles, outside touch mode; keyboardPB and virtualMousePB, which are hidden outside
    // touch mode, get none.
    sheet += activeRules("ctrlAltDelPB", ":/icons/ctr", false);
    sheet += activeRules("bordersPB", ":/icons/border", true);
    sheet += activeRules("commandPB", ":/icons/command", true);
    sheet += activeRules("minimizePB", ":/icons/toolbar-minimize", true);
    sheet += activeRules("closePB", ":/icons/toolbar-close", true);
    sheet += activeRules("keyboardPB", ":/icons/keyboard", false);
    sheet += activeRules("virtualMousePB", ":/icons/mouse", false);
    sheet += activeRules("settingsPB", ":/icons/settings-dv", false);
    return sheet;
}

} // namespace

DisplayViewMenubar::DisplayViewMenubar(QWidget* window)
    : QWidget(window)
{
    setupUi();
    // Replaces the 380 by 51 minimum that setupUi sets, so it has to follow that call. The smaller
    // minimum lets the bar shrink to 24 pixels in height.
    setMinimumSize(100, 24);
    setMouseTracking(true);
    // Mouse tracking is set per widget and not inherited. This child covers the bar, so without
    // its own tracking, moves with no button held would not be reported over it.
    headerLayoutWidget->setMouseTracking(true);
    // findChildren searches the whole tree below the bar, so this must run after setupUi has
    // created it. Widgets added later keep their own focus policy. The bar itself is not in the
    // list and keeps StrongFocus.
    for (QWidget* child : findChildren<QWidget*>())
        child->setFocusPolicy(Qt::NoFocus);
}

void DisplayViewMenubar::setupUi()
{
    setObjectName(QStringLiteral("DisplayViewMenubarWidget"));
    setEnabled(true);
    setMinimumSize(380, 51);
    setMaximumSize(kMaxExtent, kMaxExtent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // A style sheet applies to descendants too, so this one call also styles the widgets created
    // below, once their object names are set.
    setStyleSheet(menubarStyleSheet(QApplication::font().family()));

    headerLayoutWidget = new QWidget(this);
    headerLayoutWidget->setObjectName(QStringLiteral("headerLayoutWidget"));
    // The 1024 width is a starting value; resizeEvent replaces it with the real one and keeps the
    // height of 51.
    headerLayoutWidget->setGeometry(0, 0, 1024, 51);
    headerLayout = new QHBoxLayout(headerLayoutWidget);
    headerLayout->setObjectName(QStringLiteral("headerLayout"));
    headerLayout->setSpacing(2);
    headerLayout->setContentsMargins(5, 0, 0, 0);

    QWidget* h = headerLayoutWidget;
    logo = new QLabel(h);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setMinimumSize(27, 23);
    logo->setMaximumSize(20, 20);
    headerLayout->addWidget(logo);
    headerLayout->addItem(new QSpacerItem(3, 10, QSizePolicy::Fixed, QSizePolicy::Minimum));
    appTitle = new QLabel(h);
    appTitle->setObjectName(QStringLiteral("appTitle"));
    appTitle->setMaximumWidth(85);
    headerLayout->addWidget(appTitle);
    headerLayout->addItem(new QSpacerItem(8, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));

    senderInfo = new QWidget(h);
    senderInfo->setObjectName(QStringLiteral("senderInfo"));
    senderInfo->setMinimumSize(460, 36);
    senderInfo->setMaximumSize(kMaxExtent, 35);
    // Sits in senderInfo without a layout of its own parent, so it does not follow senderInfo's
    // width by itself; resizeEvent copies it over.
    senderLayoutLayoutWidget = new QWidget(senderInfo);
    senderLayoutLayoutWidget->setObjectName(QStringLiteral("senderLayoutLayoutWidget"));
    senderLayoutLayoutWidget->setGeometry(0, 0, 482, 42);
    senderLayout = new QHBoxLayout(senderLayoutLayoutWidget);
    senderLayout->setObjectName(QStringLiteral("senderLayout"));
    senderLayout->setSpacing(7);
    senderLayout->setContentsMargins(0, 0, 0, 0);
    QWidget* s = senderLayoutLayoutWidget;
    spc07 = spacerLabel(s, "spc07");
    senderLayout->addWidget(spc07);
    workstationTL = new QLabel(s);
    workstationTL->setObjectName(QStringLiteral("workstationTL"));
    workstationTL->setMinimumWidth(85);
    workstationTL->setAlignment(Qt::AlignCenter);
    senderLayout->addWidget(workstationTL);
    spc02 = spacerLabel(s, "spc02");
    senderLayout->addWidget(spc02);
    imgQualityTL = button(s, "imgQualityTL", 72, 26, true);
    senderLayout->addWidget(imgQualityTL);
    spc08 = spacerLabel(s, "spc08");
    senderLayout->addWidget(spc08);
    kvTarvoContainer = new QWidget(s);
    kvTarvoContainer->setObjectName(QStringLiteral("kvTarvoContainer"));
    kvTarvoContainer->setFixedSize(105, 35);
    horizontalLayoutWidget = new QWidget(kvTarvoContainer);
    horizontalLayoutWidget->setObjectName(QStringLiteral("horizontalLayoutWidget"));
    horizontalLayoutWidget->setGeometry(0, 0, 101, 35);
    kvTarvoLayout = new QHBoxLayout(horizontalLayoutWidget);
    kvTarvoLayout->setObjectName(QStringLiteral("kvTarvoLayout"));
    kvTarvoLayout->setSpacing(0);
    kvTarvoLayout->setContentsMargins(5, 0, 0, 0);
    lbKvTarvoIndicator = new QLabel(horizontalLayoutWidget);
    lbKvTarvoIndicator->setObjectName(QStringLiteral("lbKvTarvoIndicator"));
    lbKvTarvoIndicator->setFixedSize(12, 12);
    kvTarvoLayout->addWidget(lbKvTarvoIndicator);
    // The expanding spacer takes up the free width, which keeps the indicator at the left and the
    // status text at the right.
    kvTarvoLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    lbKvTarvoStatus = new QLabel(horizontalLayoutWidget);
    lbKvTarvoStatus->setObjectName(QStringLiteral("lbKvTarvoStatus"));
    QFont statusFont(QApplication::font().family());
    statusFont.setWeight(QFont::Bold);
    lbKvTarvoStatus->setFont(statusFont);
    lbKvTarvoStatus->setLayoutDirection(Qt::LeftToRight);
    lbKvTarvoStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    kvTarvoLayout->addWidget(lbKvTarvoStatus);
    senderLayout->addWidget(kvTarvoContainer);
    spc03 = spacerLabel(s, "spc03");
    senderLayout->addWidget(spc03);
    lbBandwidth = new QLabel(s);
    lbBandwidth->setObjectName(QStringLiteral("lbBandwidth"));
    lbBandwidth->setFixedWidth(100);
    lbBandwidth->setLayoutDirection(Qt::LeftToRight);
    lbBandwidth->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    senderLayout->addWidget(lbBandwidth);
    lbUpdates = new QLabel(s);
    lbUpdates->setObjectName(QStringLiteral("lbUpdates"));
    lbUpdates->setMinimumWidth(45);
    lbUpdates->setMaximumWidth(50);
    lbUpdates->setLayoutDirection(Qt::RightToLeft);
    lbUpdates->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    senderLayout->addWidget(lbUpdates);
    spc04 = spacerLabel(s, "spc04");
    senderLayout->addWidget(spc04);
    headerLayout->addWidget(senderInfo);

    // Buttons made with true stay down until they are toggled again or unchecked in code, as
    // resetButtons does for some of them. ctrlAltDelPB springs back after each click.
    keyboardPB = button(h, "keyboardPB", 45, 45, true);
    virtualMousePB = button(h, "virtualMousePB", 45, 45, true);
    bordersPB = button(h, "bordersPB", 45, 45, true);
    commandPB = button(h, "commandPB", 45, 45, true);
    ctrlAltDelPB = button(h, "ctrlAltDelPB", 45, 45, false);
    settingsPB = button(h, "settingsPB", 45, 45, true);
    // The order in this list is the order from left to right in the bar.
    for (QPushButton* b : {keyboardPB, virtualMousePB, bordersPB, commandPB, ctrlAltDelPB, settingsPB})
        headerLayout->addWidget(b);
    // Absorbs spare width, so the minimise and close buttons that follow end up at the right edge.
    headerLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // There are two pairs of minimise and close buttons: this 24 by 20 pair, which arrangeButtons
    // hides in touch mode, and a 45 by 45 pair, which it hides otherwise.
    minimizePBDesk = button(h, "minimizePBDesk", 24, 20, false);
    headerLayout->addWidget(minimizePBDesk);
    closePBDesk = button(h, "closePBDesk", 24, 20, false);
    headerLayout->addWidget(closePBDesk);
    spc05 = spacerLabel(h, "spc05", 48);
    headerLayout->addWidget(spc05);
    minimizePB = button(h, "minimizePB", 45, 45, false);
    headerLayout->addWidget(minimizePB);
    spc06 = spacerLabel(h, "spc06", 48);
    headerLayout->addWidget(spc06);
    closePB = button(h, "closePB", 45, 45, false);
    headerLayout->addWidget(closePB);

    bgWidget = new QWidget(this);
    bgWidget->setObjectName(QStringLiteral("bgWidget"));
    bgWidget->setGeometry(0, 0, 1024, 51);
    // A new child is stacked above its older siblings, so without lower() this background would
    // cover the header and its buttons.
    bgWidget->lower();

    // Comes last because it sets texts on widgets from all the sections above.
    retranslateUi();
}

// Quality, bandwidth and frame rate get sample texts here. Running it again puts those samples
// back over live values, so the live ones have to be set again afterwards.
void DisplayViewMenubar::retranslateUi()
{
    // The context is part of the key for a translation lookup. updateCodecControls uses the
    // context DisplayViewWindow instead, so its texts are looked up separately.
    const char* context = "DisplayViewMenubarWidget";
    setWindowTitle(QApplication::translate(context, "Form"));
    appTitle->setText(QApplication::translate(context, "QXS"));
    imgQualityTL->setText(QApplication::translate(context, "50"));
    imgQualityTL->setToolTip(QApplication::translate(context, "Adjust image quality"));
    lbKvTarvoStatus->setText(QApplication::translate(context, "Kv Tarvo"));
    lbKvTarvoStatus->setToolTip(QApplication::translate(context, "Kv Tarvo status"));
    lbBandwidth->setText(QApplication::translate(context, "900.000 Mbit/s"));
    lbBandwidth->setToolTip(QApplication::translate(context, "Bandwidth usage"));
    lbUpdates->setText(QApplication::translate(context, "20 fps"));
    lbUpdates->setToolTip(QApplication::translate(context, "Frames per second"));
    keyboardPB->setToolTip(QApplication::translate(context, "Displays the virtual keyboard"));
    virtualMousePB->setToolTip(QApplication::translate(context, "Enables/disables virtual mouse mode"));
    bordersPB->setToolTip(QApplication::translate(context, "Remove window border"));
    commandPB->setToolTip(QApplication::translate(context, "Setup Mode"));
    ctrlAltDelPB->setToolTip(QApplication::translate(context, "Sends CTRL-ALT-DEL key sequence to Sender"));
    settingsPB->setToolTip(QApplication::translate(context, "Displays advanced options"));
    minimizePBDesk->setToolTip(QApplication::translate(context, "Minimize"));
    closePBDesk->setToolTip(QApplication::translate(context, "Disconnect the session"));
}

void DisplayViewMenubar::setMenuShown(bool shown)
{
    // Records the height that belongs to the state; the widget is not resized here.
    m_height = shown ? fullHeight() : hiddenHeight();
}

// The workstation label and its separator are hidden in both modes. The flag has to be stored
// first, because arrangeButtons and addHoverStyles read it.
void DisplayViewMenubar::setTouchMode(bool touch)
{
    m_touchMode = touch;
    workstationTL->hide();
    spc07->hide();
    arrangeButtons();
    virtualMousePB->setChecked(false);
    commandPB->setChecked(false);
    settingsPB->setChecked(false);
    addHoverStyles();
}

void DisplayViewMenubar::arrangeButtons()
{
    if (!m_touchMode) {
        // The list mixes QLabel and QPushButton pointers, from which no common element type can be
        // deduced, so QWidget* is spelled out.
        for (QWidget* w : std::initializer_list<QWidget*>{spc06, spc05, minimizePB, closePB, virtualMousePB, keyboardPB})
            w->hide();
        return;
    }
    minimizePBDesk->hide();
    closePBDesk->hide();
    virtualMousePB->show();
    keyboardPB->show();
    bordersPB->hide();
    // setChecked emits toggled when the state really changes, so slots connected to that signal
    // run, but it does not emit clicked.
    virtualMousePB->setChecked(false);
    keyboardPB->setChecked(false);
}

// Puts the buttons back to their starting state for the current mode, without changing the mode.
void DisplayViewMenubar::resetButtons()
{
    arrangeButtons();
    virtualMousePB->setChecked(false);
    commandPB->setChecked(false);
    settingsPB->setChecked(false);
    addHoverStyles();
}

void DisplayViewMenubar::addHoverStyles()
{
    if (m_touchMode)
        return;
    const QString settingsHover = QStringLiteral("QPushButton:hover{background-image:url(:/icons/settings-dv-active);}");
    const QString ctrlHover = QStringLiteral("QPushButton:hover{background-image:url(:/icons/ctr-active);}");
    // A button's own style sheet takes precedence over the one inherited from the menubar, so the
    // hover image wins over the normal image. The existing text is kept in front because
    // setStyleSheet replaces the whole sheet.
    settingsPB->setStyleSheet(settingsPB->styleSheet() + settingsHover);
    ctrlAltDelPB->setStyleSheet(ctrlAltDelPB->styleSheet() + ctrlHover);
}

// limitWidth matters in touch mode alone, where it caps the bar at 1280 pixels; otherwise it is
// ignored.
void DisplayViewMenubar::adjustForTouch(bool limitWidth)
{
    if (m_touchMode) {
        commandPB->hide();
        commandPB->setEnabled(false);
        if (limitWidth)
            setMaximumWidth(1280);
    } else {
        commandPB->show();
    }
    commandPB->update();
    update();
}

// Leaves out minimizePBDesk and closePBDesk, so enterVirtualMouseMode and restoreControls do not
// change whether those two are enabled.
QList<QPushButton*> DisplayViewMenubar::controlButtons() const
{
    return {imgQualityTL, keyboardPB, virtualMousePB, ctrlAltDelPB, bordersPB,
            commandPB,    settingsPB, minimizePB,     closePB};
}

void DisplayViewMenubar::enterVirtualMouseMode()
{
    for (QPushButton* b : controlButtons())
        b->setEnabled(false);
    // Has to follow the loop, which also disables this button; it stays usable so that the mode
    // can be left again.
    virtualMousePB->setEnabled(true);
}

void DisplayViewMenubar::restoreControls()
{
    // With a lossless codec m_qualityFixed is true, so eight of the nine buttons are enabled and
    // imgQualityTL stays disabled; with a lossy codec all nine are enabled.
    for (QPushButton* b : controlButtons())
        b->setEnabled(b != imgQualityTL || !m_qualityFixed);
}

void DisplayViewMenubar::uncheckSettingsButton()
{
    settingsPB->setChecked(false);
}

void DisplayViewMenubar::setTopBorder(bool on)
{
    // Sets nothing but the width, 1px or 0px; the line's colour and style still come from the
    // headerLayoutWidget rule in the menubar's sheet.
    headerLayoutWidget->setStyleSheet(QStringLiteral("border-top-width:%1px;").arg(on ? 1 : 0));
}

// A lossless codec has no quality to choose, so quality and toolTip are ignored in that case, and
// the button shows a fixed text and is disabled.
void DisplayViewMenubar::updateCodecControls(bool lossless, int quality, const QString& toolTip)
{
    // Stored before the early return below, so restoreControls sees the current codec in each
    // case.
    m_qualityFixed = lossless;
    if (lossless) {
        QX_LOG_DEBUG("DisplayViewMenubar::updateCodecControls - codec is lossless - show lossless controls");
        const QString text = QApplication::translate("DisplayViewWindow", "Lossless");
        imgQualityTL->setText(text);
        imgQualityTL->setToolTip(QApplication::translate("DisplayViewWindow", "Image Quality Fixed"));
        imgQualityTL->setEnabled(false);
        const auto style = [](int size) {
            return QStringLiteral("font-size:%1px;background-image:url(:/buttons/menu-dv-empty)").arg(size);
        };
        // The size that fits is looked for once for the label's width: a
        // Sender that switches codecs all the time has the label switched
        // with it, and each try re-polishes the label.
        const int limit = imgQualityTL->width() - 28;
        // The button is fixed at 72 pixels, so limit is 72 - 28 = 44. The text is part of the key
        // because another translation may need another size.
        if (limit == m_losslessFontLimit && text == m_losslessFontText) {
            // The lossy branch clears the button's sheet, so the remembered size may have to be
            // applied again; when it is still in place, the restyle is skipped.
            if (imgQualityTL->styleSheet() != style(m_losslessFontSize))
                imgQualityTL->setStyleSheet(style(m_losslessFontSize));
            return;
        }
        int size = 15;
        // Tries 15 first and goes down a pixel at a time, stopping at the first size whose text is
        // no wider than limit.
        for (; size >= 5; --size) {
            imgQualityTL->setStyleSheet(style(size));
            // Applies the new sheet at once; otherwise font() could still return the previous size
            // and the wrong width would be measured.
            imgQualityTL->ensurePolished();
            if (QFontMetrics(imgQualityTL->font()).boundingRect(text).width() <= limit)
                break;
        }
        // If not even size 5 fits, the loop ends with size at 4 although the label was last styled
        // with 5, so the stored value is raised to match.
        m_losslessFontSize = std::max(size, 5);
        m_losslessFontLimit = limit;
        m_losslessFontText = text;
        return;
    }
    QX_LOG_DEBUG("DisplayViewMenubar::updateCodecControls - codec is lossy - show codec quality controls");
    // Dropping the button's own sheet lets the menubar's image-quality rules show again. The test
    // avoids a needless restyle on repeated lossy updates.
    if (!imgQualityTL->styleSheet().isEmpty())
        imgQualityTL->setStyleSheet(QString());
    imgQualityTL->setToolTip(toolTip);
    imgQualityTL->setText(QString::number(quality));
    imgQualityTL->setEnabled(true);
}

void DisplayViewMenubar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The width follows the bar and the height is kept: a bar widened to 1600 gives a header of
    // 1600 by 51. This comes before the next line because the header's layout decides how wide
    // senderInfo is.
    headerLayoutWidget->setGeometry(0, 0, event->size().width(), headerLayoutWidget->height());
    senderLayoutLayoutWidget->resize(senderInfo->width(), senderLayoutLayoutWidget->height());
}

} // namespace Receiver

#include "moc_DisplayViewMenubar.cpp"
