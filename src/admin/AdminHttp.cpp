/*
 * Shared plumbing for the console's routes. GateRequest screens each request before routing, by
 * source address, change header, and session or metrics token. Serve wraps a route's work so that
 * a thrown error becomes a JSON error reply through SendError and SendJson. SignedIn and
 * CarriesMetricsToken are the two ways a request proves itself. BodyJson throws ApiError, so Serve
 * answers a bad body with 400.
 */
#include "admin/AdminHttp.hpp"

#include "admin/AdminConsole.hpp"
#include "admin/AdminEndpoint.hpp"
#include "admin/ApiError.hpp"
#include "common/Error.hpp"
#include "server/MainForm.hpp"

#include <openssl/crypto.h>

namespace zd {

using nlohmann::json;

void SendJson(httplib::Response& response, int status, const json& body)
{
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void SendError(httplib::Response& response, int status, const std::string& message, const json& extra)
{
    json body = extra.is_object() ? extra : json::object();
    body["error"] = message;
    SendJson(response, status, body);
}

json BodyJson(const httplib::Request& request)
{
    // With exceptions off, bad JSON gives a discarded value; an array or a number is refused as
    // well.
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        throw ApiError(400, "the body must be a JSON object");
    return body;
}

void Serve(httplib::Response& response, const std::function<void()>& work) noexcept
{
    // The outer catch covers a throw from SendError itself and anything not derived from
    // std::exception; the reply then has status 500 and no body.
    try {
        try {
            work();
        } catch (const ApiError& error) {
            SendError(response, error.Status(), error.what(), error.Extra());
        } catch (const Error& error) {
            SendError(response, 500, error.ClassName() + ": " + error.what());
        } catch (const std::exception& error) {
            SendError(response, 500, error.what());
        }
    } catch (...) {
        response.status = 500;
    }
}

bool SignedIn(AdminConsole& console, const httplib::Request& request)
{
    // With no master password set, loopback counts as signed in without a cookie; otherwise the
    // cookie's session must be live, and Touch restarts its idle time.
    if (console.Form().Page().MasterPassword().empty() && IsLoopbackAddress(request.remote_addr))
        return true;
    return console.Sessions().Touch(AdminSessions::TokenFromCookies(request.get_header_value("Cookie")),
                                    AdminSessions::Clock::now());
}

bool CarriesMetricsToken(AdminConsole& console, const httplib::Request& request) noexcept
{
    try {
        const std::string& token = console.MetricsToken();
        const std::string header = request.get_header_value("Authorization");
        const std::string expected = "Bearer " + token;
        // An empty token never matches, even against "Bearer ". The lengths are compared first
        // because CRYPTO_memcmp compares a fixed count, and it takes the same time wherever the
        // bytes differ.
        return !token.empty() && header.size() == expected.size()
               && CRYPTO_memcmp(header.data(), expected.data(), header.size()) == 0;
    } catch (...) {
        return false;
    }
}

bool GateRequest(AdminConsole& console, const httplib::Request& request, httplib::Response& response)
{
    const bool loopback = IsLoopbackAddress(request.remote_addr);
    // The address check comes first, so a remote request is refused before anything else when no
    // password is set.
    if (!loopback && console.Form().Page().MasterPassword().empty()) {
        SendError(response, 403, "No master password is set: the console serves only this computer");
        return true;
    }
    const bool reads = request.method == "GET" || request.method == "HEAD";
    // Every method but GET and HEAD needs the header, signing in included; a POST without it gets
    // 403 even from loopback.
    if (!reads && request.get_header_value(kChangeHeader) != kChangeHeaderValue) {
        SendError(response, 403, std::string("A change needs the header ") + kChangeHeader + ": "
                                     + kChangeHeaderValue);
        return true;
    }
    const std::string& path = request.path;
    // These two paths stay open so a client can fetch texts and sign in before it has a session.
    if (path == "/api/v1/session" || path == "/api/v1/texts")
        return false;
    if (path.starts_with("/api/")) {
        if (!SignedIn(console, request)) {
            SendError(response, 401, "Sign in with the master password first");
            return true;
        }
        return false;
    }
    if (path == "/health") {
        // /health from loopback needs nothing; /metrics always needs a session or the token,
        // though SignedIn admits loopback when no password is set.
        if (!loopback && !SignedIn(console, request) && !CarriesMetricsToken(console, request)) {
            SendError(response, 401, "Sign in, or send the metrics token");
            return true;
        }
        return false;
    }
    if (path == "/metrics") {
        if (!SignedIn(console, request) && !CarriesMetricsToken(console, request)) {
            SendError(response, 401, "Sign in, or send the metrics token");
            return true;
        }
        return false;
    }
    return false;
}

} // namespace zd
