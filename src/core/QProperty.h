#pragma once
// A setting as a Qt object: typed getters and setters as slots, and a change
// signal that reaches its receivers in the property's own thread (the GUI
// thread, where the settings are created).
//
// Every setter that really changes the value posts one EmitPropertyEvent to
// the property; when the property's event loop handles it, the property emits
// signalModified(*this). Receivers therefore run after the setter has
// returned, never in the setter's thread, and read the value current at that
// moment. Connect receivers that live in the property's thread (the signal's
// argument is the property itself and cannot be queued).
//
// Always write the class as Utilities::QProperty (Qt has a QProperty of its
// own), also in SIGNAL()/SLOT() texts:
//   connect(property, SIGNAL(signalModified(const Utilities::QProperty&)),
//           handler, SLOT(slotPropertyHandler(const Utilities::QProperty&)));
#include "core/Property.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <string>
#include <vector>

namespace Utilities {

// The UTF-8 bytes of a Qt string.
std::string qStringToStdString(const QString& text);

class QProperty : public QObject, public Property
{
    Q_OBJECT
public:
    // Both bases without a Qt parent; notifications are on.
    QProperty(const std::string& name, const std::string& defaultValue, int type, bool isMutable,
              bool isArchived);
    ~QProperty() override;

    // While set, setters change the value without a change notification (for a
    // silent write). Applies to setters on every thread.
    void setNotificationSuppressed(bool suppressed);
    bool isNotificationSuppressed() const;

    // Registers the names of the value types used by the slots (std::string,
    // the two vectors) with Qt's meta-type system, for queued and blocking
    // queued calls of the slots across threads. Runs once; the constructor
    // calls it.
    static void registerMetaTypes();

signals:
    void signalModified(const Utilities::QProperty& property);

public slots:
    // Setters: an equal value changes nothing; a different one is validated by
    // the value type (InvalidDataException, value kept), stored and notified.
    void slotSetValue(std::string& value);
    void slotSetValue(const QString& value);
    void slotSetValue(const Utilities::QProperty& other);
    // Compare with the current value read as bool/int, and throw
    // InvalidDataException when that does not convert.
    void slotSetValueAsBool(bool value);
    void slotSetValueAsInt(int value);
    // Elements joined with one blank between neighbours (integers in decimal).
    void slotSetValueAsStringVector(std::vector<std::string>& values);
    void slotSetValueAsIntVector(std::vector<int>& values);

    // Getters never throw: a text that does not convert gives "", false, 0 or
    // an empty list. Lists are the UTF-8 bytes split at blanks, empty parts
    // skipped; an integer element that is not a number gives 0.
    std::string slotGetValue() const;
    std::string slotGetDefaultValue() const;
    QString slotGetValueAsQString() const;
    QString slotGetDefaultValueAsQString() const;
    bool slotGetValueAsBool() const;
    bool slotGetDefaultValueAsBool() const;
    int slotGetValueAsInt() const;
    int slotGetDefaultValueAsInt() const;
    std::vector<std::string> slotGetValueAsStringVector() const;
    std::vector<std::string> slotGetDefaultValueAsStringVector() const;
    std::vector<int> slotGetValueAsIntVector() const;
    std::vector<int> slotGetDefaultValueAsIntVector() const;

protected:
    // Posts an EmitPropertyEvent to this property unless notifications are
    // suppressed. Called by the setters after the value lock is released.
    virtual void emitModified();
    void customEvent(QEvent* event) override;

private:
    std::atomic<bool> m_notificationSuppressed{false};
};

} // namespace Utilities
