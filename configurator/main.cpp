// qxconfigurator: edits the receiver's configuration file "qxreceiverconfig"
// in the current folder, page by page, keeping its comments.
#include "configurator/ReceiverConfigurator.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qxconfigurator"));
    ConfigApp::ReceiverConfigurator configurator;
    return configurator.exec();
}
