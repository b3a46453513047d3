/*
 * Shows a help panel for the virtual mouse mode and records whether it should appear again. The
 * check box is worded negatively while the stored setting is positive, so the toggle slot writes
 * the inverse at once, without waiting for OK. OK therefore only signals and hides, whereas Close
 * first turns the tutorial back on. Both ways out hide the panel instead of deleting it, so the
 * same object can be shown again.
 */
#include "ui/VirtualMouseTutorial.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "ui/KvWindowStyle.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Receiver {

namespace {
// Both the check box and the close button write this key, so it is kept in one place.
const char* const kTutorialEnabledSetting = "Gestures.VirtualMouse.IsTutorialEnabled";
}

VirtualMouseTutorial::VirtualMouseTutorial(QWidget* parent) : QWidget(parent)
{
    QX_LOG_DEBUG("VirtualMouseTutorial::ctor");
    setupUi();
    // Done before toggled is connected, so preparing the box cannot write the setting.
    enabledCheckBox->setChecked(false);
    connect(closePB, &QPushButton::clicked, this, &VirtualMouseTutorial::slotCloseClicked);
    connect(okPB, &QPushButton::clicked, this, &VirtualMouseTutorial::slotOkClicked);
    connect(enabledCheckBox, &QCheckBox::toggled, this, &VirtualMouseTutorial::slotEnableTutorialToggled);
    // An explicit hide keeps the panel from appearing along with its parent; it has to be shown by
    // a call of its own.
    hide();
}

VirtualMouseTutorial::~VirtualMouseTutorial()
{
    QX_LOG_DEBUG("VirtualMouseTutorial::dtor");
}

// Lays out title row, line, picture, line and button row from top to bottom. Object names must
// match the selectors in the style sheet.
void VirtualMouseTutorial::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("VirtualMouseTutorial"));
    resize(735, 500);
    // The placeholder takes the embedded font's family, quoted because the name contains spaces.
    // The close button's picture holds four states, picked by background-position: top left by
    // default, top right for hover, focus or checked, bottom left for pressed, bottom right for
    // disabled.
    setStyleSheet(
        QStringLiteral(
            "QWidget { font-family: \"%1\"; font-size: 14px; background: transparent; }\n"
            "QWidget#centralWidget { background: #FFF; border: 1px solid #5A5A5A; }\n"
            "QLabel#title { font-size: 18px; }\n"
            "QLabel#virtualMouseTutorial { background-image: url(:/background/virtualMouseTutorialImage); }\n"
            "QLabel#spc01, QLabel#spc02 { background: #ccc; }\n"
            "#okPB { border: 5px; border-image: url(:buttons/primary-button); background: transparent;"
            " padding: 3px; color: #FFF; }\n"
            "#okPB:hover, #okPB:focus { border-image: url(:buttons/primary-button-hover); }\n"
            "#okPB:pressed { border-image: url(:buttons/primary-button-pressed); }\n"
            "#closePB { background: transparent; border-image: none; border: none; padding: 0px; font-size: "
            "14px;"
            " background-image: url(:/buttons/tutorial-close); }\n"
            "#closePB:hover, #closePB:focus, #closePB:checked { background-position: top right; }\n"
            "#closePB:pressed { background-position: bottom left; }\n"
            "#closePB:disabled { background-position: bottom right; }")
            .arg(QLatin1String(KvWindowStyle::EmbeddedFontFamily)));

    centralWidget = new QWidget(this);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    centralWidget->setGeometry(QRect(0, 0, 735, 500));
    verticalLayoutWidget = new QWidget(centralWidget);
    verticalLayoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    verticalLayoutWidget->setGeometry(QRect(0, 0, 730, 500));
    verticalLayoutWidget->setMaximumSize(730, 500);
    verticalLayout = new QVBoxLayout(verticalLayoutWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(10, 10, 10, 9);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    title = new QLabel(verticalLayoutWidget);
    title->setObjectName(QStringLiteral("title"));
    horizontalLayout->addWidget(title);
    closePB = new QPushButton(verticalLayoutWidget);
    closePB->setObjectName(QStringLiteral("closePB"));
    closePB->setFixedSize(40, 40);
    horizontalLayout->addWidget(closePB);
    verticalLayout->addLayout(horizontalLayout);

    spc02 = new QLabel(verticalLayoutWidget);
    spc02->setObjectName(QStringLiteral("spc02"));
    // A label one pixel high with a grey background serves as a separator line; spc01 below works
    // the same way.
    spc02->setMaximumHeight(1);
    verticalLayout->addWidget(spc02);

    virtualMouseTutorial = new QLabel(verticalLayoutWidget);
    virtualMouseTutorial->setObjectName(QStringLiteral("virtualMouseTutorial"));
    // A background image gives a label no size hint, so the minimum size reserves room for the
    // picture.
    virtualMouseTutorial->setMinimumSize(720, 300);
    verticalLayout->addWidget(virtualMouseTutorial);

    spc01 = new QLabel(verticalLayoutWidget);
    spc01->setObjectName(QStringLiteral("spc01"));
    spc01->setMaximumHeight(1);
    verticalLayout->addWidget(spc01);

    horizontalLayout2 = new QHBoxLayout();
    horizontalLayout2->setObjectName(QStringLiteral("horizontalLayout_2"));
    enabledCheckBox = new QCheckBox(verticalLayoutWidget);
    enabledCheckBox->setObjectName(QStringLiteral("VirtualMouseTutorialEnabledCB"));
    horizontalLayout2->addWidget(enabledCheckBox);
    okPB = new QPushButton(verticalLayoutWidget);
    okPB->setObjectName(QStringLiteral("okPB"));
    okPB->setMinimumSize(80, 40);
    // With the minimum width also 80, the width is fixed, while the height may grow beyond 40.
    okPB->setMaximumWidth(80);
    horizontalLayout2->addWidget(okPB);
    verticalLayout->addLayout(horizontalLayout2);

    // Has to come last, as it sets text on widgets created above.
    retranslateUi();
}

// The close button, the picture and the two lines get empty text because the style sheet alone
// draws them.
void VirtualMouseTutorial::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("VirtualMouseTutorial", "Form"));
    title->setText(QCoreApplication::translate("VirtualMouseTutorial", "How to use the Virtual Mouse Mode"));
    closePB->setText(QString());
    spc02->setText(QString());
    virtualMouseTutorial->setText(QString());
    spc01->setText(QString());
    enabledCheckBox->setText(QCoreApplication::translate("VirtualMouseTutorial", "Don't show this again"));
    okPB->setText(QCoreApplication::translate("VirtualMouseTutorial", "OK"));
}

// Ticking the box gives state true and stores false; clearing it stores true again.
void VirtualMouseTutorial::slotEnableTutorialToggled(bool state)
{
    QX_LOG_DEBUG("VirtualMouseTutorial::slotEnableTutorialToggled - checked: " << (state ? 1 : 0));
    setBoolProperty(kTutorialEnabledSetting, !state);
}

// Writes no setting, since any change of the box was stored when it was toggled.
void VirtualMouseTutorial::slotOkClicked()
{
    QX_LOG_DEBUG("VirtualMouseTutorial::slotOkClicked");
    Q_EMIT signalOkClicked();
    hide();
}

void VirtualMouseTutorial::slotCloseClicked()
{
    QX_LOG_DEBUG("VirtualMouseTutorial::slotCloseClicked");
    // Written directly because clearing a box that is already clear emits no toggled signal. If
    // the box was ticked, the next line triggers the slot, which stores the same true once more.
    setBoolProperty(kTutorialEnabledSetting, true);
    enabledCheckBox->setChecked(false);
    // Emitted after the setting and the box are final, so a directly connected listener sees the
    // finished state while the panel is still visible.
    Q_EMIT signalCloseClicked();
    hide();
}

} // namespace Receiver

#include "moc_VirtualMouseTutorial.cpp"
