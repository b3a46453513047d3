#pragma once
// Base of a class T kept in the object registry: T derives from
// ZindraObjectT<T> and names itself with ZINDRA_NAME in a public section:
//
//   class UIDirector : public QObject, public Zindra::ZindraObjectT<UIDirector> {
//   public:
//       ZINDRA_NAME("UIDirector")
//       ...
//   };
//   std::shared_ptr<UIDirector> director = UIDirector::create(new UIDirector(...));
//
// A subclass of T is registered and found under T's name. A class that also
// implements an interface kept in the registry under the same name is stored
// through its T base and found as either.
#include "core/Log.h"
#include "core/ZindraObject.h"
#include "core/ZindraRegistry.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

// T's registry name: the class name without its namespace.
#define ZINDRA_NAME(name)                                                                                    \
    static const char* zindraName() noexcept                                                                 \
    {                                                                                                        \
        return name;                                                                                         \
    }

namespace Zindra {

template <typename T> class ZindraObjectT : public ZindraObject
{
public:
    // Registers the new object under T's registry name and returns it. When
    // the name is taken, the object is deleted and RegistryNotFoundException
    // ("<name>::create - object already in registry.") is thrown.
    static std::shared_ptr<T> create(T* object)
    {
        const std::string name = T::zindraName();
        std::shared_ptr<ZindraObject> entry =
            ZindraRegistry::instance()->insertNew(name, name, static_cast<ZindraObjectT*>(object));
        return std::shared_ptr<T>(std::move(entry), object);
    }

    // As create, under "<id>:<name>"; the object's id becomes the given id.
    static std::shared_ptr<T> createById(int32_t id, T* object)
    {
        const std::string name = T::zindraName();
        static_cast<ZindraObjectT*>(object)->setId(id);
        std::shared_ptr<ZindraObject> entry =
            ZindraRegistry::instance()->insertNew(ZindraRegistry::makeKey(id, name), name,
                                                  static_cast<ZindraObjectT*>(object));
        return std::shared_ptr<T>(std::move(entry), object);
    }

    // Takes the object's key out of the registry, but only while the entry
    // still holds this object: an object released late leaves the entry of
    // a successor under its key alone.
    ~ZindraObjectT() override
    {
        try {
            const std::string name = T::zindraName();
            const std::string key = getId() == -1 ? name : ZindraRegistry::makeKey(getId(), name);
            ZindraRegistry::instance()->removeIfHolds(key, this);
        } catch (const std::exception& e) {
            QX_LOG_ERROR("ZindraObjectT::~ZindraObjectT - " << e.what());
        } catch (...) {
            QX_LOG_ERROR("ZindraObjectT::~ZindraObjectT - unknown exception");
        }
    }

protected:
    ZindraObjectT() = default;
};

} // namespace Zindra
