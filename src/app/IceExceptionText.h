#pragma once
// How an Ice exception is written into a log line: the source file and line
// that Ice recorded, joined by ":" and followed by ": " (only when a file is
// known), then the exception's name without the leading "::".
//
//   QX_LOG_ERROR("IceFacade::createAdapter: " << Utilities::iceExceptionText(e));
//   // ERROR - IceFacade::createAdapter: src/Ice/Network.cpp:1234: Ice::DNSException
#include <IceUtil/Exception.h>

#include <string>

namespace Utilities {

std::string iceExceptionText(const IceUtil::Exception& exception);

} // namespace Utilities
