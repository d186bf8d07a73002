#pragma once

// Small helpers of the console's routes over cpp-httplib.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace zd {

class AdminConsole;

// The header every change must carry; a cross-site form cannot send it, and
// a script of another site cannot either without the console's consent,
// which it never gives.
inline constexpr const char* kChangeHeader = "X-Requested-By";
inline constexpr const char* kChangeHeaderValue = "zodavizi";

// A JSON reply (UTF-8; texts that are not are replaced).
void SendJson(httplib::Response& response, int status, const nlohmann::json& body);
// {"error": message, ...extra} with the status.
void SendError(httplib::Response& response, int status, const std::string& message,
               const nlohmann::json& extra = nlohmann::json::object());

// The request body as a JSON object. Throws ApiError 400 when it is not.
nlohmann::json BodyJson(const httplib::Request& request);

// Runs a route's work: an ApiError becomes its reply, any other error a 500
// naming its class. noexcept.
void Serve(httplib::Response& response, const std::function<void()>& work) noexcept;

// Whether the request comes with a live session, or needs none (no master
// password is set and it comes from loopback); touches the session.
// noexcept apart from allocation.
bool SignedIn(AdminConsole& console, const httplib::Request& request);

// Whether the request carries the /metrics bearer token. noexcept.
bool CarriesMetricsToken(AdminConsole& console, const httplib::Request& request) noexcept;

// The pre-routing gate of every request: addresses, sign-in, the change
// header. Returns true when it answered the request itself.
bool GateRequest(AdminConsole& console, const httplib::Request& request, httplib::Response& response);

// The route groups.
void AddSessionRoutes(httplib::Server& server, AdminConsole& console);
void AddSettingsRoutes(httplib::Server& server, AdminConsole& console);
void AddAccountRoutes(httplib::Server& server, AdminConsole& console);
void AddConnectionRoutes(httplib::Server& server, AdminConsole& console);
void AddLogRoutes(httplib::Server& server, AdminConsole& console);
void AddAboutRoute(httplib::Server& server, AdminConsole& console);
void AddHealthRoutes(httplib::Server& server, AdminConsole& console);
void AddPageRoutes(httplib::Server& server, AdminConsole& console);

} // namespace zd
