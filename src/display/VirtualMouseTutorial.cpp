/*
 * Builds a small panel with one line of instructions and two buttons whose clicks are only
 * forwarded as signals; neither click closes the panel here.
 */
#include "display/VirtualMouseTutorial.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Receiver {

VirtualMouseTutorial::VirtualMouseTutorial(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("VirtualMouseTutorial"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Drag with one finger to move the pointer; tap to click."), this));
    okButton = new QPushButton(tr("OK"), this);
    closeButton = new QPushButton(tr("Close"), this);
    layout->addWidget(okButton);
    layout->addWidget(closeButton);
    resize(320, 160);
    connect(okButton, &QPushButton::clicked, this, &VirtualMouseTutorial::signalOkClicked);
    connect(closeButton, &QPushButton::clicked, this, &VirtualMouseTutorial::signalCloseClicked);
    // An explicit hide keeps the panel from appearing along with its parent.
    hide();
}

} // namespace Receiver
