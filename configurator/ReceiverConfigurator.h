#pragma once
// The settings editor's start-up: the property adapter of the configuration
// file, the check that the file may be changed, the main window, the factory
// that makes the pages and binds them to the adapter, and the event loop.
// Every failure the adapter reports is shown in a box by the main window.
//
//   QApplication application(argc, argv);
//   return ConfigApp::ReceiverConfigurator().exec();
//
// GUI thread only; the application object must exist.
#include <memory>
#include <string>

namespace ConfigApp {

class EditorDialogs;
class ReceiverConfigMainWindow;
class ReceiverFactory;
class ReceiverPropertyAdapter;

class ReceiverConfigurator
{
public:
    // The box of a file that may not be changed.
    static const char* const kNotWritableMessage;

    // dialogs: the message boxes and the editors' dialogs; null for the
    // toolkit's own.
    explicit ReceiverConfigurator(std::shared_ptr<EditorDialogs> dialogs = nullptr,
                                  const std::string& fileName = "qxreceiverconfig");
    ~ReceiverConfigurator();

    ReceiverConfigurator(const ReceiverConfigurator&) = delete;
    ReceiverConfigurator& operator=(const ReceiverConfigurator&) = delete;

    // Everything up to the shown main window. When the file may not be
    // changed, only the box is shown (and closed) and the answer is false.
    bool start();
    // start(), then the event loop until the main window closes: the loop's
    // exit code, or 0 when the file may not be changed.
    int exec();

    ReceiverPropertyAdapter* adapter() const { return m_adapter.get(); }
    // Null before start() and when the file may not be changed.
    ReceiverConfigMainWindow* mainWindow() const { return m_window.get(); }
    ReceiverFactory* factory() const { return m_factory; }

private:
    std::shared_ptr<EditorDialogs> m_dialogs;
    std::unique_ptr<ReceiverPropertyAdapter> m_adapter;
    std::unique_ptr<ReceiverConfigMainWindow> m_window;
    ReceiverFactory* m_factory = nullptr; // a child of the main window
};

} // namespace ConfigApp
