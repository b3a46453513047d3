/*
 * Converts between the setting's stored text and the typed values of the slots, and turns a stored
 * change into a posted event. The setters go through storeIfChanged or updateValue and call
 * emitModified only when these report a change. The posted event comes back to the same object in
 * customEvent, which emits the signal. The getters fetch the text anew at each call and convert
 * it, so no typed value is cached here.
 */
#include "core/QProperty.h"

#include "core/EmitPropertyEvent.h"
#include "core/InvalidDataException.h"

#include <QCoreApplication>
#include <QMetaType>

#include <mutex>

namespace Utilities {
namespace {

std::string joinStrings(const std::vector<std::string>& values)
{
    std::string joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // No blank goes before the first element: {"a", "b"} gives "a b" and an empty list gives
        // an empty text. Nothing marks a blank inside an element, so {"a b"} gives the same text.
        if (i > 0)
            joined += ' ';
        joined += values[i];
    }
    return joined;
}

std::string joinInts(const std::vector<int>& values)
{
    std::string joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            joined += ' ';
        joined += std::to_string(values[i]);
    }
    return joined;
}

QString toQString(const std::string& text)
{
    // The size is passed along, so the text is not cut at a zero byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool toBoolOrFalse(const std::string& text)
{
    bool value = false;
    // The result of textToBool is tested first, so a failed conversion gives false whatever it
    // left in value.
    return Property::textToBool(text, value) && value;
}

int toIntOrZero(const std::string& text)
{
    int value = 0;
    return Property::textToInt(text, value) ? value : 0;
}

std::vector<int> toIntVector(const std::string& text)
{
    std::vector<int> values;
    // Each part adds exactly one element, which keeps the positions: "1 x 3" gives {1, 0, 3}.
    for (const std::string& part : Property::splitList(text))
        values.push_back(toIntOrZero(part));
    return values;
}

} // namespace

std::string qStringToStdString(const QString& text)
{
    return text.toUtf8().toStdString();
}

QProperty::QProperty(const std::string& name, const std::string& defaultValue, int type, bool isMutable,
                     bool isArchived)
    : QObject(nullptr), Property(name, defaultValue, type, isMutable, isArchived)
{
    registerMetaTypes();
}

QProperty::~QProperty() = default;

void QProperty::registerMetaTypes()
{
    static std::once_flag once;
    // Properties may be constructed on several threads; call_once makes the later callers wait
    // until the names are registered.
    std::call_once(once, [] {
        qRegisterMetaType<std::string>("std::string");
        qRegisterMetaType<std::vector<std::string>>("std::vector<std::string>");
        qRegisterMetaType<std::vector<int>>("std::vector<int>");
    });
}

void QProperty::setNotificationSuppressed(bool suppressed)
{
    m_notificationSuppressed.store(suppressed);
}

bool QProperty::isNotificationSuppressed() const
{
    return m_notificationSuppressed.load();
}

void QProperty::slotSetValue(std::string& value)
{
    if (storeIfChanged(value))
        emitModified();
}

void QProperty::slotSetValue(const QString& value)
{
    if (storeIfChanged(qStringToStdString(value)))
        emitModified();
}

void QProperty::slotSetValue(const Utilities::QProperty& other)
{
    // The other property's value is copied out completely before this setter starts its own
    // change.
    slotSetValue(other.slotGetValueAsQString());
}

void QProperty::slotSetValueAsBool(bool value)
{
    // The comparison is by meaning, not by text: a stored text that already reads as the wanted
    // bool keeps its spelling and causes no event. A throw leaves before next is assigned and
    // before emitModified is reached.
    const bool changed = updateValue([value](const std::string& current, std::string& next) {
        bool currentValue = false;
        if (!textToBool(current, currentValue))
            throw InvalidDataException();
        if (currentValue == value)
            return false;
        next = value ? "1" : "0";
        return true;
    });
    if (changed)
        emitModified();
}

void QProperty::slotSetValueAsInt(int value)
{
    // Works as in slotSetValueAsBool: with "5" stored, setting 5 returns false and posts nothing,
    // while setting 7 stores "7" and posts one event.
    const bool changed = updateValue([value](const std::string& current, std::string& next) {
        int currentValue = 0;
        if (!textToInt(current, currentValue))
            throw InvalidDataException();
        if (currentValue == value)
            return false;
        next = std::to_string(value);
        return true;
    });
    if (changed)
        emitModified();
}

void QProperty::slotSetValueAsStringVector(std::vector<std::string>& values)
{
    if (storeIfChanged(joinStrings(values)))
        emitModified();
}

void QProperty::slotSetValueAsIntVector(std::vector<int>& values)
{
    if (storeIfChanged(joinInts(values)))
        emitModified();
}

std::string QProperty::slotGetValue() const
{
    return getValue();
}

std::string QProperty::slotGetDefaultValue() const
{
    return getDefaultValue();
}

QString QProperty::slotGetValueAsQString() const
{
    return toQString(getValue());
}

QString QProperty::slotGetDefaultValueAsQString() const
{
    return toQString(getDefaultValue());
}

bool QProperty::slotGetValueAsBool() const
{
    return toBoolOrFalse(getValue());
}

bool QProperty::slotGetDefaultValueAsBool() const
{
    return toBoolOrFalse(getDefaultValue());
}

int QProperty::slotGetValueAsInt() const
{
    return toIntOrZero(getValue());
}

int QProperty::slotGetDefaultValueAsInt() const
{
    return toIntOrZero(getDefaultValue());
}

std::vector<std::string> QProperty::slotGetValueAsStringVector() const
{
    return splitList(getValue());
}

std::vector<std::string> QProperty::slotGetDefaultValueAsStringVector() const
{
    return splitList(getDefaultValue());
}

std::vector<int> QProperty::slotGetValueAsIntVector() const
{
    return toIntVector(getValue());
}

std::vector<int> QProperty::slotGetDefaultValueAsIntVector() const
{
    return toIntVector(getDefaultValue());
}

void QProperty::emitModified()
{
    // Suppression is looked at when the event would be posted, not when it is delivered, so an
    // event already in the queue still leads to the signal.
    if (m_notificationSuppressed.load())
        return;
    // The event must come from new because the Qt queue takes ownership and deletes it after
    // delivery. postEvent may be called from any thread.
    QCoreApplication::postEvent(this, new EmitPropertyEvent(this));
}

void QProperty::customEvent(QEvent* event)
{
    // Other user-defined event types also arrive here; the check must come before the cast below.
    if (!EmitPropertyEvent::isA(event))
        return;
    QProperty* property = static_cast<EmitPropertyEvent*>(event)->getProperty();
    // An event without a property falls back to this object, so the signal's reference is never
    // taken from a null pointer.
    Q_EMIT signalModified(property ? *property : *this);
}

} // namespace Utilities

#include "moc_QProperty.cpp"
