/*
 * Binds the editor widgets below a page widget to configuration keys and carries text values both
 * ways. registerWidgets picks widgets by name and class, hooks each one's change signal to a
 * shared signal mapper and requests its value. A later change travels as an object name from the
 * mapper to onPropertyChanged, which reads the widget afresh and emits key and value; an incoming
 * value goes through onPropertyUpdated to setWidgetValue. Both directions find the widget's kind
 * by name in m_widgetClasses, so a widget takes part only once it is entered there.
 */
#include "configurator/ISettingsPage.h"

#include "configurator/CodeOrder.h"
#include "configurator/ColorPicker.h"
#include "configurator/FilePicker.h"
#include "configurator/LinkedList.h"
#include "configurator/List.h"
#include "ui/CustomSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QRadioButton>
#include <QSignalMapper>
#include <QSlider>

namespace ConfigApp {

namespace {

Q_LOGGING_CATEGORY(settingsPageLog, "qx.configurator.page")

const QChar kKeySeparator = QLatin1Char('.');
const QChar kNameSeparator = QLatin1Char('_');
const QString kChecked = QStringLiteral("1");
const QString kUnchecked = QStringLiteral("0");

// toInt gives 0 on failure, so "12px" and a number beyond the int range both become 0. With base
// 10 stated, "010" is read as 10 and "0x10" as 0.
int decimal(const QString& text)
{
    return text.toInt(nullptr, 10);
}

QString booleanText(bool on)
{
    return on ? kChecked : kUnchecked;
}

} // namespace

// The mapper is a child of the page widget, not of this object. It exists from here on so that
// registerWidget can add mappings before registerWidgets connects its signal.
ISettingsPage::ISettingsPage(QWidget* pageWidget, const QString& keyFilter)
    : QObject(pageWidget), m_pageWidget(pageWidget), m_keyFilter(keyFilter),
      m_mapper(new QSignalMapper(pageWidget))
{
}

// The keys must equal what metaObject()->className() returns, namespace included. The lookup is
// exact: a subclass with its own Q_OBJECT macro is not found under its base's name and needs its
// own entry.
const QHash<QString, int>& ISettingsPage::widgetKinds()
{
    static const QHash<QString, int> kinds = {
        {QStringLiteral("QCheckBox"), CheckBoxKind},
        {QStringLiteral("QLineEdit"), LineEditKind},
        {QString::fromLatin1(ColorPicker::staticMetaObject.className()), ColorPickerKind},
        {QString::fromLatin1(CustomSpinBox::staticMetaObject.className()), SpinBoxKind},
        {QStringLiteral("QRadioButton"), RadioButtonKind},
        {QString::fromLatin1(LinkedList::staticMetaObject.className()), LinkedListKind},
        {QString::fromLatin1(List::staticMetaObject.className()), ListKind},
        {QStringLiteral("QComboBox"), ComboBoxKind},
        {QStringLiteral("QSlider"), SliderKind},
        {QStringLiteral("ConfigApp::QuasiLineEditConfigApp"), CustomKind},
        {QString::fromLatin1(FilePicker::staticMetaObject.className()), FilePickerKind},
    };
    return kinds;
}

// Every underscore becomes a dot, so a key part must not hold an underscore itself: the key
// "A.B_C" gives the name "A_B_C", which comes back as "A.B.C".
QString ISettingsPage::objectNameToKey(const QString& objectName)
{
    return QString(objectName).replace(kNameSeparator, kKeySeparator);
}

QString ISettingsPage::keyToObjectName(const QString& key)
{
    return QString(key).replace(kKeySeparator, kNameSeparator);
}

void ISettingsPage::registerWidgets()
{
    const QList<QWidget*> widgets = m_pageWidget->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        // The filter is compared with the object name, not the key, so its parts must be joined by
        // underscores. It may match anywhere in the name, not just at the start.
        if (!widget->objectName().contains(m_keyFilter, Qt::CaseSensitive))
            continue;
        const QString className = QString::fromLatin1(widget->metaObject()->className());
        const auto kind = widgetKinds().constFind(className);
        if (kind == widgetKinds().constEnd()) {
            qCWarning(settingsPageLog).noquote()
                << "Settings page: the editor" << widget->objectName() << "of class" << className
                << "is of no known kind and is left unbound";
            continue;
        }
        registerWidget(widget, kind.value());
    }
    // Only now: the answers to the requests above are no user changes.
    connect(m_mapper, &QSignalMapper::mappedString, this, &ISettingsPage::onPropertyChanged);
}

// The static casts rest on the kind having been looked up from the widget's own class name, so a
// wrong table entry would make them invalid. The mapper is the context object of the connections,
// which ends them when either the widget or the mapper is destroyed.
void ISettingsPage::registerWidget(QWidget* widget, int kind)
{
    QSignalMapper* mapper = m_mapper;
    const auto map = [mapper, widget]() { mapper->map(widget); };
    switch (kind) {
    case CheckBoxKind:
        // clicked is not emitted by setChecked, so a value shown by setCheckBoxValue does not come
        // back as a change.
        connect(static_cast<QCheckBox*>(widget), &QCheckBox::clicked, mapper, map);
        break;
    case LineEditKind:
        // Reports once the edit is finished, by Return or loss of focus, rather than at each
        // keystroke; setText does not trigger it.
        connect(static_cast<QLineEdit*>(widget), &QLineEdit::editingFinished, mapper, map);
        break;
    case ColorPickerKind:
        connect(static_cast<ColorPicker*>(widget), &ColorPicker::colorUpdated, mapper, map);
        break;
    case SpinBoxKind:
        connect(static_cast<CustomSpinBox*>(widget), &CustomSpinBox::valueChanged, mapper, map);
        break;
    case RadioButtonKind:
        connect(static_cast<QRadioButton*>(widget), &QRadioButton::toggled, mapper, map);
        break;
    case LinkedListKind:
        connect(static_cast<LinkedList*>(widget), &LinkedList::listChanged, mapper, map);
        break;
    case ListKind:
        connect(static_cast<List*>(widget), &List::listChanged, mapper, map);
        break;
    case ComboBoxKind:
        // Unlike clicked, this signal also follows an index set by code, as does the slider's
        // valueChanged. Only the mapper's late connection in registerWidgets keeps the first
        // values from being reported.
        connect(static_cast<QComboBox*>(widget), &QComboBox::currentIndexChanged, mapper, map);
        break;
    case SliderKind:
        connect(static_cast<QSlider*>(widget), &QSlider::valueChanged, mapper, map);
        break;
    case CustomKind:
        connectCustomWidget(widget);
        break;
    case FilePickerKind:
        connect(static_cast<FilePicker*>(widget), &FilePicker::fileChanged, mapper, map);
        break;
    default:
        return;
    }
    // The mapper passes on nothing for a widget without a mapping, so this step is needed for
    // custom widgets too, whose signals connectCustomWidget has to lead to the mapper.
    const QString name = widget->objectName();
    m_mapper->setMapping(widget, name);
    m_widgetClasses.insert(name, QString::fromLatin1(widget->metaObject()->className()));
    // Must come after the insert above: the answer may arrive before this emit returns, and
    // onPropertyUpdated drops names that m_widgetClasses does not hold.
    Q_EMIT updateProperty(objectNameToKey(name));
}

// m_widgetClasses is a hash without a useful order, so the children are walked again and checked
// against it. A bound widget that has since been destroyed drops out here.
QStringList ISettingsPage::boundNamesInChildOrder() const
{
    QStringList names;
    const QList<QWidget*> widgets = m_pageWidget->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        const QString name = widget->objectName();
        if (name.contains(m_keyFilter, Qt::CaseSensitive) && m_widgetClasses.contains(name))
            names.append(name);
    }
    return names;
}

// Keys that belong to other pages can arrive here as well; they are ignored because their names
// are not in m_widgetClasses.
void ISettingsPage::onPropertyUpdated(const QString& key, const QString& value)
{
    const QString name = keyToObjectName(key);
    if (m_widgetClasses.contains(name))
        setWidgetValue(name, value);
}

// Only the name arrives from the mapper, so the value is read from the widget at this moment,
// whatever arguments its signal had.
void ISettingsPage::onPropertyChanged(const QString& objectName)
{
    Q_EMIT propertyUpdated(objectNameToKey(objectName), widgetValue(objectName));
}

// The mapper is connected by now, so an answer that moves a combo box or slider is also emitted
// again through propertyUpdated.
void ISettingsPage::onRestoreCompleted()
{
    const QStringList names = boundNamesInChildOrder();
    for (const QString& name : names)
        Q_EMIT updateProperty(objectNameToKey(name));
}

// An unbound name gives an empty class name, which the table does not hold, hence -1 and the
// default branch in widgetValue and setWidgetValue.
int ISettingsPage::kindOf(const QString& objectName) const
{
    return widgetKinds().value(m_widgetClasses.value(objectName), -1);
}

// findChild searches all levels below the page widget and returns a single match, so object names
// must be unique within a page. The template is defined in this source file; subclasses reach it
// through the typed finders.
template <class T> T* ISettingsPage::findWidget(const QString& objectName) const
{
    return m_pageWidget->findChild<T*>(objectName);
}

// An unbound name, or a widget that can no longer be found, gives a null string, except that a
// bound check box reads as "0".
QString ISettingsPage::widgetValue(const QString& objectName)
{
    switch (kindOf(objectName)) {
    case CheckBoxKind:
        return checkBoxValue(objectName);
    case LineEditKind:
        if (auto* edit = findLineEdit(objectName))
            return edit->text();
        break;
    case ColorPickerKind:
        if (auto* picker = findWidget<ColorPicker>(objectName))
            return picker->value();
        break;
    case SpinBoxKind:
        if (auto* box = findSpinBox(objectName))
            return QString::number(box->value());
        break;
    case RadioButtonKind:
        if (auto* button = findRadioButton(objectName))
            return booleanText(button->isChecked());
        break;
    case LinkedListKind:
        if (auto* list = findLinkedList(objectName))
            return list->value();
        break;
    case ListKind:
        if (auto* list = findWidget<List>(objectName))
            return list->value();
        break;
    case ComboBoxKind:
        // Item data may be an int, as the QMap overload of fillComboBox stores it; toString turns
        // 2 into "2". With no current item the result is empty.
        if (auto* box = findComboBox(objectName))
            return box->currentData().toString();
        break;
    case SliderKind:
        if (auto* slider = findSlider(objectName))
            return QString::number(slider->value());
        break;
    case CustomKind:
        return customWidgetValue(objectName);
    case FilePickerKind:
        if (auto* picker = findFilePicker(objectName))
            return picker->value();
        break;
    default:
        break;
    }
    return QString();
}

void ISettingsPage::setWidgetValue(const QString& objectName, const QString& value)
{
    switch (kindOf(objectName)) {
    case CheckBoxKind:
        setCheckBoxValue(objectName, value);
        break;
    case LineEditKind:
        if (auto* edit = findLineEdit(objectName))
            edit->setText(value);
        break;
    case ColorPickerKind:
        if (auto* picker = findWidget<ColorPicker>(objectName))
            picker->setValue(value);
        break;
    case SpinBoxKind:
        // An out-of-range number leaves the box as it was.
        if (auto* box = findSpinBox(objectName))
            box->setValue(decimal(value));
        break;
    // Any number but 0 checks a radio button, while setCheckBoxValue accepts 1 alone: "2" checks
    // the former and clears the latter.
    case RadioButtonKind:
        if (auto* button = findRadioButton(objectName))
            button->setChecked(decimal(value) != 0);
        break;
    case LinkedListKind:
        if (auto* list = findLinkedList(objectName))
            list->setValue(value);
        break;
    case ListKind:
        if (auto* list = findWidget<List>(objectName))
            list->setValue(value);
        break;
    case ComboBoxKind:
        setComboBoxValue(objectName, value);
        break;
    case SliderKind:
        if (auto* slider = findSlider(objectName))
            slider->setValue(decimal(value));
        break;
    case CustomKind:
        setCustomWidgetValue(objectName, value);
        break;
    case FilePickerKind:
        if (auto* picker = findFilePicker(objectName))
            picker->setValue(value);
        break;
    default:
        break;
    }
}

QString ISettingsPage::checkBoxValue(const QString& objectName)
{
    const QCheckBox* box = findCheckBox(objectName);
    return booleanText(box && box->isChecked());
}

void ISettingsPage::setCheckBoxValue(const QString& objectName, const QString& value)
{
    if (auto* box = findCheckBox(objectName))
        box->setChecked(decimal(value) == 1);
}

// Items are compared as texts, so int data 1 matches "1" but not "01". The items must therefore be
// in place before a value arrives.
void ISettingsPage::setComboBoxValue(const QString& objectName, const QString& value)
{
    QComboBox* box = findComboBox(objectName);
    if (!box)
        return;
    for (int index = 0; index < box->count(); ++index) {
        if (box->itemData(index).toString() == value) {
            box->setCurrentIndex(index);
            return;
        }
    }
    // No item carries the value: the current item's value is reported, then
    // the first item is taken (a change is reported the ordinary way).
    ISettingsPage::onPropertyChanged(objectName);
    // With items "4", "10", "20", "40", the third one current and "15" asked for, "20" is reported
    // first and then "4". If the first item is already current, the index does not change and no
    // second report follows.
    box->setCurrentIndex(0);
}

// Without overrides of this and the other custom operations, a widget of kind 9 is still bound and
// its value requested, but the answer is dropped.
void ISettingsPage::connectCustomWidget(QWidget*) {}

QString ISettingsPage::customWidgetValue(const QString&)
{
    return QString();
}

QWidget* ISettingsPage::findCustomWidget(const QString&)
{
    return nullptr;
}

void ISettingsPage::setCustomWidgetValue(const QString&, const QString&) {}

// A hash has no fixed order, so the keys are sorted to give the same item order on each run. Fill
// a box before registerWidgets, since the first item added to an empty box becomes current and
// changes the index.
void ISettingsPage::fillComboBox(QComboBox* box, const QHash<QString, QString>& items)
{
    const QStringList keys = CodeOrder::sorted(items.keys());
    for (const QString& key : std::as_const(keys))
        box->addItem(QIcon(), items.value(key), key);
}

void ISettingsPage::fillComboBox(QComboBox* box, const QMap<int, QString>& items)
{
    for (auto item = items.constBegin(); item != items.constEnd(); ++item)
        box->addItem(QIcon(), item.value(), item.key());
}

// value(row) gives an empty string when data is shorter than texts, where at(row) would assert;
// surplus data entries are ignored.
void ISettingsPage::fillComboBox(QComboBox* box, const QStringList& texts, const QStringList& data)
{
    for (int row = 0; row < texts.size(); ++row)
        box->addItem(QIcon(), texts.at(row), data.value(row));
}

QCheckBox* ISettingsPage::findCheckBox(const QString& objectName) const
{
    return findWidget<QCheckBox>(objectName);
}

QComboBox* ISettingsPage::findComboBox(const QString& objectName) const
{
    return findWidget<QComboBox>(objectName);
}

CustomSpinBox* ISettingsPage::findSpinBox(const QString& objectName) const
{
    return findWidget<CustomSpinBox>(objectName);
}

FilePicker* ISettingsPage::findFilePicker(const QString& objectName) const
{
    return findWidget<FilePicker>(objectName);
}

QLineEdit* ISettingsPage::findLineEdit(const QString& objectName) const
{
    return findWidget<QLineEdit>(objectName);
}

LinkedList* ISettingsPage::findLinkedList(const QString& objectName) const
{
    return findWidget<LinkedList>(objectName);
}

QRadioButton* ISettingsPage::findRadioButton(const QString& objectName) const
{
    return findWidget<QRadioButton>(objectName);
}

QSlider* ISettingsPage::findSlider(const QString& objectName) const
{
    return findWidget<QSlider>(objectName);
}

} // namespace ConfigApp

#include "moc_ISettingsPage.cpp"
