#pragma once
// Runs work on the GUI thread for the calling thread and waits
// until it has run:
//
//   LoadRequest request{fileName};
//   if (!dispatchToGuiThread([&](const QEvent& event) { load(event, request); },
//                            new LoadPropertiesEvent))
//       return E_FAIL;                  // the receiver is shutting down
//   return request.loaded ? S_OK : E_FAIL;
//
// On the GUI thread itself the work runs at once. Elsewhere the caller waits
// until the GUI thread has run the work, however long that takes, unless the
// receiver's shutdown begins before the work has started: then the call
// returns false and the work never runs, so it may capture the caller's
// locals by reference.
#include "automation/CoQxreceiverThreadDispatcherObject.h"

// The event is taken over (also on failure). True once the work has run,
// also when it threw (logged); false when it never ran.
bool dispatchToGuiThread(const CoQxreceiverThreadDispatcherObject::Work& work, QEvent* event);
