#pragma once
// What the settings pages and their factory need of the editor's model of the
// configuration file: values asked for and answered by key, values the pages
// report back, and the file operations the main window asks for. Keys and
// values are UTF-8 texts; Booleans are "1" and "0".
//
// Every request is answered at once through updateProperty (connections are
// direct), with a null value text for a key the model does not hold.
#include <QObject>
#include <QString>

namespace ConfigApp {

class IPropertyAdapter : public QObject
{
    Q_OBJECT

public:
    explicit IPropertyAdapter(QObject* parent = nullptr) : QObject(parent) {}

    // Loads the defaults and the file; called once before the pages register.
    virtual void initialize() = 0;

Q_SIGNALS:
    // The value of a key (null text: no value), for every connected page.
    void updateProperty(QString key, QString value);
    // The file was restored and read again: the pages ask for every value.
    void restoreCompleted();
    // A failure the user must be told of.
    void error(QString message);

public Q_SLOTS:
    // Answers with the key's current value.
    virtual void onUpdatePropertyRequested(QString key) = 0;
    // Answers with the key's default value, whatever the current one is.
    virtual void onUpdateHotKeyPropertyRequested(QString key) = 0;
    // Takes a value the user gave; answers nothing.
    virtual void onPropertyUpdated(QString key, QString value) = 0;
    // Writes the changes into the file; whether it now holds them.
    virtual bool save() = 0;
    // Writes the built-in template over the file and reads it again.
    virtual void restoreDefaultConfigFile() = 0;
};

} // namespace ConfigApp
