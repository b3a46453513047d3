// The smallest Qt widget program the start-up benchmark compares the
// receiver's first paint with: one top-level QWidget holding a label. With
// -version it ends before Qt starts (the benchmark times its library loading
// that way); other arguments, such as -nosplash, are ignored.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-version") == 0) {
            std::puts("minimal window 1.0");
            return 0;
        }
    }
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal window"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("A label in a minimal window"), &window));
    window.show();
    return application.exec();
}
