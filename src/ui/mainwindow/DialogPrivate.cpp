/*
 * Makes the settings window a hidden child of its owner; a null extension just clears the record.
 */
#include "ui/mainwindow/DialogPrivate.h"

DialogPrivate::DialogPrivate(QObject* parent) : QObject(parent) {}

void DialogPrivate::setExtension(QWidget* extension, QWidget* owner)
{
    m_extension = extension;
    if (!extension)
        return;
    if (extension->parentWidget() != owner)
        extension->setParent(owner);
    extension->hide();
}

#include "moc_DialogPrivate.cpp"
