#pragma once
// The director fixture with the director's own property handlers: build()
// makes the director and clears what its construction recorded, handlerAs
// finds a handler by its class name as one of the Qt handler classes.
#include "DirectorFixture.h"
#include "director/UIDirectorHandlerBool.h"
#include "director/UIDirectorHandlerInt.h"
#include "director/UIDirectorHandlerString.h"

namespace DirectorTest {

class HandlerFixture : public DirectorFixture
{
protected:
    void build(int sessionCount)
    {
        realHandlers = true;
        create(sessionCount);
        settingsPanel().calls.clear();
        log.clear();
    }
    template <typename H> H* handlerAs(const char* name)
    {
        return qobject_cast<H*>(propertyHandlers().handler(name));
    }
};

} // namespace DirectorTest
