#pragma once
// The base of every settings page: binds the page's editor widgets to
// configuration keys by object name. A widget named "Qxreceiver_Audio_IsEnabled"
// edits the key "Qxreceiver.Audio.IsEnabled"; only widgets whose names hold
// the page's key filter are bound. The page asks for each value with
// updateProperty(key), shows the answer that comes back through
// onPropertyUpdated, and reports each change the user makes with
// propertyUpdated(key, value). Values are texts: Booleans "1" and "0",
// numbers in decimal; texts that are no decimal number count as 0.
//
// A widget is told apart by its exact class (see WidgetKind). A widget whose
// name holds the filter but whose class the page does not know is left
// unbound. GUI thread only.
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class CustomSpinBox;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSignalMapper;
class QSlider;
class QWidget;

namespace ConfigApp {

class FilePicker;
class LinkedList;

class ISettingsPage : public QObject
{
    Q_OBJECT

public:
    enum WidgetKind {
        CheckBoxKind = 0,
        LineEditKind = 1,
        ColorPickerKind = 2,
        SpinBoxKind = 3,
        RadioButtonKind = 4,
        LinkedListKind = 5,
        ListKind = 6,
        ComboBoxKind = 7,
        SliderKind = 8,
        CustomKind = 9,
        FilePickerKind = 10,
    };

    // The page's object is a child of its page widget.
    ISettingsPage(QWidget* pageWidget, const QString& keyFilter);

    // Binds every widget below the page widget whose name holds the key
    // filter, in the toolkit's child order, asking for each one's value;
    // only then are user changes reported. Called once.
    void registerWidgets();

    QString widgetValue(const QString& objectName);

    static QString objectNameToKey(const QString& objectName);
    static QString keyToObjectName(const QString& key);

    QWidget* pageWidget() const { return m_pageWidget; }
    QString keyFilter() const { return m_keyFilter; }

Q_SIGNALS:
    // A value the user changed.
    void propertyUpdated(const QString& key, const QString& value);
    // A request for the key's current value.
    void updateProperty(const QString& key);
    // A request for the key's default value.
    void updateHotKeyProperty(const QString& key);

public Q_SLOTS:
    // Shows the value when the key belongs to a bound widget.
    void onPropertyUpdated(const QString& key, const QString& value);
    // Reports the bound widget's value under its key.
    virtual void onPropertyChanged(const QString& objectName);
    // Asks again for the value of every bound widget.
    virtual void onRestoreCompleted();

protected:
    // The widget kind of a class name as its meta-object gives it.
    static const QHash<QString, int>& widgetKinds();

    // The setup-sequence editor's operations (kind 9): nothing in the base.
    virtual void connectCustomWidget(QWidget* widget);
    virtual QString checkBoxValue(const QString& objectName);
    virtual QString customWidgetValue(const QString& objectName);
    virtual QWidget* findCustomWidget(const QString& objectName);
    virtual void setWidgetValue(const QString& objectName, const QString& value);
    virtual void setCheckBoxValue(const QString& objectName, const QString& value);
    // Selects the item whose data is the value; an unknown value reports the
    // current one and falls back to the first item.
    virtual void setComboBoxValue(const QString& objectName, const QString& value);
    virtual void setCustomWidgetValue(const QString& objectName, const QString& value);

    // Appends items with an empty icon: text = the hash's value, data = its
    // key, in the order of the keys (CodeOrder).
    static void fillComboBox(QComboBox* box, const QHash<QString, QString>& items);
    // Appends items: text = the map's value, data = its key, ascending.
    static void fillComboBox(QComboBox* box, const QMap<int, QString>& items);
    // Appends one item per text; data = the data list's entry of that row.
    static void fillComboBox(QComboBox* box, const QStringList& texts, const QStringList& data);

    // The page widget's descendant of that class and name, or null.
    QCheckBox* findCheckBox(const QString& objectName) const;
    QComboBox* findComboBox(const QString& objectName) const;
    CustomSpinBox* findSpinBox(const QString& objectName) const;
    FilePicker* findFilePicker(const QString& objectName) const;
    QLineEdit* findLineEdit(const QString& objectName) const;
    LinkedList* findLinkedList(const QString& objectName) const;
    QRadioButton* findRadioButton(const QString& objectName) const;
    QSlider* findSlider(const QString& objectName) const;

    static bool isEqual(const QString& a, const QString& b) { return a == b; }

    // Turns a bound widget's change into onPropertyChanged(its object name).
    QSignalMapper* mapper() const { return m_mapper; }

private:
    // The bound widgets' names, in the toolkit's child order.
    QStringList boundNamesInChildOrder() const;
    void registerWidget(QWidget* widget, int kind);
    int kindOf(const QString& objectName) const;
    template <class T> T* findWidget(const QString& objectName) const;

    QWidget* m_pageWidget;
    QString m_keyFilter;
    QSignalMapper* m_mapper;
    QHash<QString, QString> m_widgetClasses; // object name -> class name
};

} // namespace ConfigApp
