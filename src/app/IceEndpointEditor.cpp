/*
 * Changes the host or port of an Ice endpoint by way of its text: the endpoint is printed, split
 * into tokens, edited after -h and -p, joined and parsed back by Ice. The address queries instead
 * walk the nested info objects down to the IP part. An endpoint without an IP part comes back
 * unchanged.
 */
#include "app/IceEndpointEditor.h"

#include <vector>

namespace Utilities {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Splits an endpoint's option form at blanks; text in double quotes stays one
// token, quotes included.
std::vector<std::string> splitOptions(const std::string& text)
{
    std::vector<std::string> tokens;
    std::string token;
    bool quoted = false;
    bool inToken = false;
    for (char c : text) {
        // Runs of blanks give no empty tokens: tcp -h "::1" -p 4061 becomes the five tokens tcp,
        // -h, "::1", -p and 4061.
        if (!quoted && isBlank(c)) {
            if (inToken)
                tokens.push_back(token);
            token.clear();
            inToken = false;
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        token += c;
        inToken = true;
    }
    // The last token has no blank after it to store it.
    if (inToken)
        tokens.push_back(token);
    return tokens;
}

} // namespace

Ice::IPEndpointInfoPtr IceEndpointEditor::findIpInfo(const Ice::EndpointInfoPtr& info)
{
    // Transports such as SSL wrap their IP info, so the outermost info need not be the IP one.
    for (Ice::EndpointInfoPtr current = info; current; current = current->underlying) {
        Ice::IPEndpointInfoPtr ip = Ice::IPEndpointInfoPtr::dynamicCast(current);
        if (ip)
            return ip;
    }
    return nullptr;
}

Ice::IPConnectionInfoPtr IceEndpointEditor::findIpInfo(const Ice::ConnectionInfoPtr& info)
{
    for (Ice::ConnectionInfoPtr current = info; current; current = current->underlying) {
        Ice::IPConnectionInfoPtr ip = Ice::IPConnectionInfoPtr::dynamicCast(current);
        if (ip)
            return ip;
    }
    return nullptr;
}

bool IceEndpointEditor::hasIpAddress(const Ice::EndpointPtr& endpoint)
{
    return endpoint && findIpInfo(endpoint->getInfo());
}

bool IceEndpointEditor::hasHost(const Ice::EndpointPtr& endpoint, const std::string& host)
{
    // An empty host matches nothing, not even an endpoint whose own host is empty.
    if (!endpoint || host.empty())
        return false;
    const Ice::IPEndpointInfoPtr info = findIpInfo(endpoint->getInfo());
    // Compares the text exactly, without name lookup: localhost does not match 127.0.0.1.
    return info && info->host == host;
}

bool IceEndpointEditor::anyHasHost(const Ice::EndpointSeq& endpoints, const std::string& host)
{
    for (const Ice::EndpointPtr& endpoint : endpoints) {
        if (hasHost(endpoint, host))
            return true;
    }
    return false;
}

Ice::EndpointPtr IceEndpointEditor::withAddress(const Ice::CommunicatorPtr& communicator,
                                                const Ice::EndpointPtr& endpoint, const std::string* host,
                                                const std::string* port)
{
    // Also returns a null endpoint as it came.
    if (!hasIpAddress(endpoint))
        return endpoint;

    // Ice writes "<transport> -h <host> -p <port> <other options>".
    std::vector<std::string> tokens = splitOptions(endpoint->toString());
    bool hostFound = false;
    bool portFound = false;
    for (size_t i = 1; i + 1 < tokens.size(); ++i) {
        if (tokens[i] == "-h") {
            if (host != nullptr)
                tokens[i + 1] = quoteOptionValue(*host);
            hostFound = true;
            ++i;
        } else if (tokens[i] == "-p") {
            if (port != nullptr)
                tokens[i + 1] = quoteOptionValue(*port);
            portFound = true;
            ++i;
        }
    }
    // An option missing from the printed form is appended, so a requested value is not dropped.
    if (host != nullptr && !hostFound) {
        tokens.push_back("-h");
        tokens.push_back(quoteOptionValue(*host));
    }
    if (port != nullptr && !portFound) {
        tokens.push_back("-p");
        tokens.push_back(quoteOptionValue(*port));
    }

    std::string text;
    for (const std::string& token : tokens) {
        if (!text.empty())
            text += ' ';
        text += token;
    }
    Ice::EndpointSeq parsed = parseEndpoints(communicator, text);
    if (parsed.size() != 1)
        throw Ice::EndpointParseException(__FILE__, __LINE__, "not one endpoint: `" + text + "'");
    return parsed.front();
}

Ice::EndpointSeq IceEndpointEditor::parseEndpoints(const Ice::CommunicatorPtr& communicator,
                                                   const std::string& text)
{
    // Ice parses endpoints only as part of a proxy.
    Ice::ObjectPrx holder = communicator->stringToProxy("endpoints:" + text);
    // The proxy only carries the endpoints; its identity is a placeholder and no call is made on
    // it.
    return holder->ice_getEndpoints();
}

std::string IceEndpointEditor::quoteOptionValue(const std::string& value)
{
    // Ice prints a host with blanks unquoted, so such a host would not survive
    // the next rewrite; no host or port contains one.
    for (char c : value) {
        // A quote inside the value would end the quoting added below too early.
        if (c == '"' || isBlank(c))
            throw Ice::EndpointParseException(__FILE__, __LINE__, "invalid option value `" + value + "'");
    }
    // A colon separates endpoints in Ice's syntax, so ::1 becomes "::1"; an empty value needs
    // quotes to remain a token.
    const bool needsQuotes = value.empty() || value.find(':') != std::string::npos;
    return needsQuotes ? "\"" + value + "\"" : value;
}

} // namespace Utilities
