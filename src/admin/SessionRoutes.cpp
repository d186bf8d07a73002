// /api/v1/session: sign in with the master password, see whether signed
// in, sign out.

#include "admin/AccountJson.hpp"
#include "admin/AdminConsole.hpp"
#include "admin/AdminEndpoint.hpp"
#include "admin/AdminHttp.hpp"
#include "admin/ApiError.hpp"
#include "server/MainForm.hpp"

#include <openssl/crypto.h>

namespace zd {

namespace {

using nlohmann::json;

// Reply body of all three session routes: whether the caller is signed in (decided by the caller
// of this function), whether a master password is set, and whether the request came from a
// loopback address.
json SessionState(AdminConsole& console, const httplib::Request& request, bool signedIn)
{
    return json{{"signedIn", signedIn},
                {"masterPasswordSet", !console.Form().Page().MasterPassword().empty()},
                {"loopback", IsLoopbackAddress(request.remote_addr)}};
}

// The lengths are compared first, then the bytes in constant time, so refusing a password of the
// right length takes the same time wherever it first differs from the master.
bool SamePassword(const std::string& given, const std::string& master) noexcept
{
    return given.size() == master.size() && CRYPTO_memcmp(given.data(), master.data(), given.size()) == 0;
}

} // namespace

void AddSessionRoutes(httplib::Server& server, AdminConsole& console)
{
    server.Get("/api/v1/session", [&console](const httplib::Request& request, httplib::Response& response) {
        Serve(response, [&] { SendJson(response, 200, SessionState(console, request, SignedIn(console, request))); });
    });

    // The throttle is checked before the body is read, so an address still waiting gets 429 with
    // Retry-After in whole seconds rounded up: 1200 ms left gives 2. With no master password set,
    // any body signs in.
    server.Post("/api/v1/session", [&console](const httplib::Request& request, httplib::Response& response) {
        Serve(response, [&] {
            const std::string& address = request.remote_addr;
            const auto now = SignInThrottle::Clock::now();
            const auto wait = console.SignIns().WaitLeft(address, now);
            if (wait.count() > 0) {
                const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
                response.set_header("Retry-After", std::to_string(seconds));
                throw ApiError(429, "Too many failed sign-ins: try again in " + std::to_string(seconds) + " s",
                               json{{"retryAfter", seconds}});
            }
            const json body = BodyJson(request);
            const std::string master = console.Form().Page().MasterPassword();
            if (!master.empty()) {
                const json& given = body.contains("password") ? body["password"] : json();
                // A missing or non-string password counts as a failed attempt, just like a wrong
                // one.
                if (!given.is_string() || !SamePassword(FromUtf8(given.get<std::string>()), master)) {
                    console.SignIns().Failed(address, now);
                    throw ApiError(401, "Wrong master password");
                }
            }
            // Only a passing attempt clears the address's throttle and opens a session whose token
            // goes out in the cookie.
            console.SignIns().Succeeded(address);
            const std::string token = console.Sessions().Open(now);
            response.set_header("Set-Cookie", AdminSessions::CookieFor(token));
            SendJson(response, 200, SessionState(console, request, true));
        });
    });

    server.Delete("/api/v1/session", [&console](const httplib::Request& request, httplib::Response& response) {
        Serve(response, [&] {
            // The token named by the cookie is closed and the cookie replaced by one built from an
            // empty token.
            console.Sessions().Close(AdminSessions::TokenFromCookies(request.get_header_value("Cookie")));
            response.set_header("Set-Cookie", AdminSessions::CookieFor(""));
            SendJson(response, 200, SessionState(console, request, false));
        });
    });
}

} // namespace zd
