#pragma once
// Logging call sites: each builds one line (level tag, "Class::method", text)
// only when the trace log's level lets that level through.
//
//   QX_LOG_ERROR("LoggingManager::validateLogLevel: invalid log level specified: " << name);
//
// Exceptions of the system stream their what() as they are (UTF-8).
#include "core/TraceLog.h"

#include <sstream>

#define QX_LOG(levelNumber, tag, expr)                                                                       \
    do {                                                                                                     \
        if (::traceLog.isEnabled(levelNumber)) {                                                             \
            std::ostringstream qx_log_line_;                                                                 \
            qx_log_line_ << tag << expr << '\n';                                                             \
            ::traceLog.writeLine(qx_log_line_.str());                                                        \
        }                                                                                                    \
    } while (0)

#define QX_LOG_FATAL(expr) QX_LOG(TRACE_FATAL, "FATAL - ", expr)
#define QX_LOG_ERROR(expr) QX_LOG(TRACE_ERROR, "ERROR - ", expr)
#define QX_LOG_WARN(expr) QX_LOG(TRACE_WARN, "WARN  - ", expr)
#define QX_LOG_INFO(expr) QX_LOG(TRACE_INFO, "INFO  - ", expr)
#define QX_LOG_DEBUG(expr) QX_LOG(TRACE_DEBUG, "DEBUG - ", expr)
