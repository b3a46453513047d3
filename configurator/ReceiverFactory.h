#pragma once
// The factory of the receiver's settings editor: hands the built-in template
// ":/config/receiverConfig" to the adapter and makes the eight settings pages,
// each on its container in the main window's page area.
//
// The main window holds a stacked widget named "pageList" whose widgets
// 0 to 7 are the empty containers of General, Image and Display, Audio,
// Network, Kv Tarvo, USB, Hotkeys and Logging, in that order. The setup-mode
// sequence editor of the Hotkeys page is made by the maker given here.
#include "configurator/IUIFactory.h"

#include <functional>

namespace Receiver {
class AbstractQuasiLineEdit;
}

namespace ConfigApp {

class PropertyAdapter;

class ReceiverFactory : public IUIFactory
{
    Q_OBJECT

public:
    // Makes the Hotkeys page's sequence editor, without parent.
    using SequenceEditorMaker = std::function<Receiver::AbstractQuasiLineEdit*()>;

    static const char* const kKeyFilter;
    static const char* const kTemplatePath;
    static const char* const kPageListName;
    static constexpr int kPageCount = 8;

    // The factory is a child of the main window (see IUIFactory). Without a
    // maker the Hotkeys page has no sequence editor and leaves that key as
    // it is.
    ReceiverFactory(QWidget* mainWindow, PropertyAdapter* adapter,
                    SequenceEditorMaker makeSequenceEditor = {});

protected:
    void createPages() override;

private:
    QWidget* container(int index) const;

    SequenceEditorMaker m_makeSequenceEditor;
};

} // namespace ConfigApp
