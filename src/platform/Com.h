#pragma once
// The in-process component layer in one include: results, identifiers,
// IUnknown and IClassFactory, texts, values and arrays, the class and
// running-object tables, the per-thread initialisation and the helpers
// (owning pointer, scoped lock, exception).
#include "platform/ComClassFactory.h"
#include "platform/ComClassTable.h"
#include "platform/ComCriticalSection.h"
#include "platform/ComException.h"
#include "platform/ComGuid.h"
#include "platform/ComPtr.h"
#include "platform/ComResult.h"
#include "platform/ComRunningObjectTable.h"
#include "platform/ComRuntime.h"
#include "platform/ComSafeArray.h"
#include "platform/ComString.h"
#include "platform/ComUnknown.h"
#include "platform/ComVariant.h"
