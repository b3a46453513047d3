/*
 * Checks how authenticationOutcome turns a failure into a result code and a reason. Each table row
 * throws its own exception, which is caught as an exception_ptr and handed over with a host, so
 * the mapping has to work from the type that was really thrown. A null pointer is the case without
 * a failure.
 */
#include "session/AuthenticationOutcome.h"

#include "app/ConnectTimeoutException.h"
#include "app/ConnectionFailureException.h"
#include "app/DnsLookupFailureException.h"
#include "session/AuthenticationCancelledException.h"
#include "session/BadSenderSecurityContextException.h"
#include "session/NotAuthenticatedException.h"
#include "session/NotAuthorizedException.h"

#include <Ice/Ice.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(AuthenticationOutcomeTest, EachFailureGivesItsCode)
{
    struct Case
    {
        const char* name;
        std::function<void()> fail;
        // The one row with an empty host expects 10, as the host lookup row does; the Ice failure
        // with a host expects the general 1.
        std::string host;
        int code;
        // Only the refusal of authorisation hands its number on: NotAuthorizedException(3) gives
        // 3, while NotAuthenticatedException(1) still gives 0.
        int reason;
    };
    const std::vector<Case> cases = {
        {"management console", [] { throw SecurityNS::BadSenderSecurityContextException(10); }, "h", 5, 0},
        {"other context status", [] { throw SecurityNS::BadSenderSecurityContextException(4); }, "h", 1, 0},
        {"cancelled", [] { throw SecurityNS::AuthenticationCancelledException(); }, "h", 7, 0},
        {"not authenticated", [] { throw SecurityNS::NotAuthenticatedException(1); }, "h", 8, 0},
        {"not authorised", [] { throw SecurityNS::NotAuthorizedException(3); }, "h", 9, 3},
        {"host lookup", [] { throw Utilities::DnsLookupFailureException(); }, "h", 10, 0},
        {"connect time-out", [] { throw Utilities::ConnectTimeoutException(); }, "h", 11, 0},
        {"refused connection", [] { throw Utilities::ConnectionFailureException(); }, "h", 1, 0},
        {"Ice failure, empty host", [] { throw Ice::EndpointParseException(__FILE__, __LINE__); }, "", 10, 0},
        {"Ice failure", [] { throw Ice::ConnectionLostException(__FILE__, __LINE__); }, "h", 1, 0},
        {"anything else", [] { throw std::runtime_error("x"); }, "h", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each row: a callable that threw nothing would leave it null and give code 0,
        // which no row expects.
        std::exception_ptr failure;
        try {
            c.fail();
        } catch (...) {
            failure = std::current_exception();
        }
        const Receiver::AuthenticationResult result = Receiver::authenticationOutcome(failure, c.host);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.reason, c.reason);
    }
    EXPECT_EQ(Receiver::authenticationOutcome(nullptr, "h").code, 0);
}

} // namespace
