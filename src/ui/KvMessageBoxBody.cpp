/*
 * Builds the widgets of a message box by hand and keeps them laid out as the body changes size.
 * The widgets sit in one container, verticalLayoutWidget, whose layout stacks the icon and text
 * columns, the separator and the button row. The body itself has no layout, so resizeEvent()
 * passes its size on to the container. KvMessageBox fills in the texts and icon, reads the size
 * limits set here and drives the container's layout directly to measure the message.
 */
#include "ui/KvMessageBoxBody.h"

#include "ui/KvMessageBrowser.h"
#include "ui/KvWindowStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// The selectors go by the object names set in the constructor, so renaming a widget there silently
// drops its style. The okPB rules are more specific than the general button rules and win while
// the button is enabled; disabled, it falls back to the general look. The placeholder in the first
// rule takes the font family.
QString bodyStyleSheet()
{
    return QStringLiteral(
               "QPushButton{color:#FFF; border-image:url(:buttons/button) 5; border-width:5px; padding:3px; "
               "font-family:\"%1\";}\n"
               "QPushButton:hover, QPushButton:focus{border-image:url(:buttons/button-hover) 5;}\n"
               "QPushButton:pressed{border-image:url(:buttons/button-pressed) 5;}\n"
               "QPushButton#okPB:enabled{border-image:url(:buttons/primary-button) 5;}\n"
               "QPushButton#okPB:enabled:hover, QPushButton#okPB:enabled:focus"
               "{border-image:url(:buttons/primary-button-hover) 5;}\n"
               "QPushButton#okPB:enabled:pressed{border-image:url(:buttons/primary-button-pressed) 5;}\n"
               "QLabel#modalTitle{font-size:18px; font-weight:bold; padding-left:1px;}\n"
               "QTextBrowser#message{font-size:14px; color:#999; border:none; padding-left:2px;}\n"
               "QWidget#footer{border-top:1px solid #CCC; padding-top:30px;}\n")
        .arg(QString::fromLatin1(KvWindowStyle::EmbeddedFontFamily));
}

} // namespace

KvMessageBoxBody::KvMessageBoxBody(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MessageBox"));
    // The body is not visible yet, so Qt holds the resize event back until it is shown. By then
    // verticalLayoutWidget exists, which resizeEvent() relies on.
    resize(400, 210);
    setMinimumWidth(400);
    // KvMessageBox::fitToMessage() takes its bounds from these limits: a body 400 to 700 wide and
    // at most 700 high.
    setMaximumSize(700, 700);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Form"));
    setStyleSheet(bodyStyleSheet());

    verticalLayoutWidget = new QWidget(this);
    verticalLayoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    verticalLayoutWidget->setGeometry(0, 0, 400, 212);
    auto* mainVLayout = new QVBoxLayout(verticalLayoutWidget);
    mainVLayout->setObjectName(QStringLiteral("mainVLayout"));
    mainVLayout->setContentsMargins(30, 0, 30, 0);

    auto* top = new QHBoxLayout();
    top->setObjectName(QStringLiteral("horizontalLayout_2"));
    top->setContentsMargins(0, 0, 0, 10);
    auto* iconColumn = new QVBoxLayout();
    iconColumn->setObjectName(QStringLiteral("verticalLayout"));
    iconColumn->setSpacing(0);
    modalIcon = new QLabel(verticalLayoutWidget);
    modalIcon->setObjectName(QStringLiteral("modalIcon"));
    modalIcon->setFixedSize(50, 50);
    // Only a starting style; KvMessageBox::setType() replaces it with the kind's icon.
    modalIcon->setStyleSheet(QStringLiteral("QLabel{background:transparent;}"));
    iconColumn->addWidget(modalIcon);
    // Takes up the spare height, so the icon stays beside the caption when the message grows.
    iconColumn->addStretch();
    top->addLayout(iconColumn);
    auto* textColumn = new QVBoxLayout();
    textColumn->setObjectName(QStringLiteral("verticalLayout_2"));
    textColumn->setSpacing(10);
    modalTitle = new QLabel(QStringLiteral("Warning Title"), verticalLayoutWidget);
    modalTitle->setObjectName(QStringLiteral("modalTitle"));
    textColumn->addWidget(modalTitle);
    message = new KvMessageBrowser(verticalLayoutWidget);
    message->setObjectName(QStringLiteral("message"));
    // At the body's least width of 400 the side margins leave 340; the icon takes 50, so 290
    // remain for the column gap and this 260. KvMessageBox later raises the minimum height to make
    // room for the text, starting from the same 75.
    message->setMinimumSize(260, 75);
    message->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    message->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    message->setLineWrapMode(QTextEdit::WidgetWidth);
    message->setHtml(QStringLiteral("<p style=\"font-size:14px;\"></p>"));
    textColumn->addWidget(message);
    ipCB = new QCheckBox(QStringLiteral("CheckBox"), verticalLayoutWidget);
    ipCB->setObjectName(QStringLiteral("ipCB"));
    textColumn->addWidget(ipCB);
    top->addLayout(textColumn);
    mainVLayout->addLayout(top);

    line = new QLabel(verticalLayoutWidget);
    line->setObjectName(QStringLiteral("line"));
    line->setMaximumHeight(6);
    line->setStyleSheet(QStringLiteral("background:#CCC; margin-bottom:5px;"));
    mainVLayout->addWidget(line);

    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setContentsMargins(0, 5, 0, 0);
    // Pushes the buttons to the right edge, also when Cancel is hidden.
    buttons->addStretch();
    cancelPB = new QPushButton(QStringLiteral("Cancel"), verticalLayoutWidget);
    cancelPB->setObjectName(QStringLiteral("cancelPB"));
    cancelPB->setMinimumSize(83, 40);
    buttons->addWidget(cancelPB);
    okPB = new QPushButton(QStringLiteral("OK"), verticalLayoutWidget);
    okPB->setObjectName(QStringLiteral("okPB"));
    okPB->setMinimumSize(83, 40);
    okPB->setDefault(true);
    buttons->addWidget(okPB);
    mainVLayout->addLayout(buttons);
}

// Without this the container would keep the size it was built with, and the message would gain
// nothing from a larger box.
void KvMessageBoxBody::resizeEvent(QResizeEvent* event)
{
    verticalLayoutWidget->resize(event->size());
    QWidget::resizeEvent(event);
}

#include "moc_KvMessageBoxBody.cpp"
