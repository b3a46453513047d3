/*
 * Turns a captured exception into a result code by throwing it again and letting the handlers sort
 * it by type. The expected causes return their code without a log line, while the general handlers
 * log what they caught before they return.
 */
#include "session/AuthenticationOutcome.h"

#include "app/ConnectTimeoutException.h"
#include "app/DnsLookupFailureException.h"
#include "app/IceExceptionText.h"
#include "core/Log.h"
#include "session/AuthenticationCancelledException.h"
#include "session/BadSenderSecurityContextException.h"
#include "session/NotAuthenticatedException.h"
#include "session/NotAuthorizedException.h"

#include <Ice/Ice.h>

namespace Receiver {

namespace {

// A status from the Sender, not a result code: status 10 becomes result 5, whereas result 10
// stands for a failed host lookup.
const int kManagementConsoleStatus = 10;

AuthenticationResult code(int value, int reason = 0)
{
    AuthenticationResult result;
    result.code = value;
    result.reason = reason;
    return result;
}

} // namespace

AuthenticationResult authenticationOutcome(std::exception_ptr failure, const std::string& host)
{
    // A null pointer means nothing failed. It has to be caught here because std::rethrow_exception
    // must not be given one.
    if (!failure)
        return code(0);
    try {
        // The first matching handler wins, so the specific types stand before
        // Utilities::Exception. Below it, a cancelled prompt would give 1 instead of 7.
        std::rethrow_exception(failure);
    } catch (const SecurityNS::BadSenderSecurityContextException& e) {
        return code(e.getCode() == kManagementConsoleStatus ? 5 : 1);
    } catch (const SecurityNS::AuthenticationCancelledException&) {
        return code(7);
    } catch (const SecurityNS::NotAuthenticatedException&) {
        return code(8);
    } catch (const SecurityNS::NotAuthorizedException& e) {
        // The only case that fills the reason: a status of 3 gives code 9 with reason 3.
        return code(9, e.getCode());
    } catch (const Utilities::DnsLookupFailureException&) {
        return code(10);
    } catch (const Utilities::ConnectTimeoutException&) {
        return code(11);
    } catch (const Utilities::Exception& e) {
        QX_LOG_ERROR("AuthenticationThread::run: " << e.what());
        return code(1);
    } catch (const Ice::Exception& e) {
        if (host.empty()) {
            QX_LOG_ERROR("AuthenticationThread::run Ice exception - Hostname or IP address appears to be empty.");
            return code(10);
        }
        QX_LOG_ERROR("AuthenticationThread::run: Ice exception - " << Utilities::iceExceptionText(e));
        return code(1);
    } catch (...) {
        QX_LOG_ERROR("AuthenticationThread::run: Unhandled exception.");
        return code(1);
    }
}

} // namespace Receiver
