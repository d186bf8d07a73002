/*
 * An HTTPS client for the server's administration console, used by both command-line tools. The
 * constructor picks the address, verifies the server against the certificate in the data folder,
 * signs in once with the master password and keeps the session cookie. Get, GetAnyStatus, Send and
 * Follow all reuse that one connection and cookie, so an object must be fully built before any
 * call. Failures become ConsoleError, carrying the HTTP status when there is one.
 */
#include "console/ConsoleClient.hpp"

#include <httplib.h>
#include <openssl/ssl.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace zd::tools {

namespace {

using nlohmann::json;

constexpr const char* kDefaultAddress = "127.0.0.1:2324";

// Reads only the first line and strips trailing CR and LF, so a file with Windows line ends gives
// the same password. An empty file throws, while an empty first line gives an empty password.
std::string FirstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line))
        throw ConsoleError("cannot read the master password from " + path);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

// Parses without exceptions. Without a string "error" field, the message falls back to the status,
// as in "HTTP 404".
std::string ErrorOf(const std::string& body, int status)
{
    const json parsed = json::parse(body, nullptr, false);
    if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_string())
        return parsed["error"].get<std::string>();
    return "HTTP " + std::to_string(status);
}

} // namespace

// Percent-encodes every byte except letters, digits and "-_.~", with capital hex digits: "a b/c"
// gives "a%20b%2Fc". Each byte of a UTF-8 character is encoded on its own.
std::string PathPart(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string part;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            part += c;
        } else {
            part += '%';
            part += kHex[byte >> 4];
            part += kHex[byte & 0x0F];
        }
    }
    return part;
}

// Gives nullopt when the file is missing or its first line is empty; the line is used as it
// stands.
std::optional<std::string> RunningConsoleAddress(const std::string& dataFolder)
{
    std::ifstream file(dataFolder + "admin-address");
    std::string line;
    if (!file || !std::getline(file, line) || line.empty())
        return std::nullopt;
    return line;
}

ConsoleClient::ConsoleClient(const std::string& dataFolder, std::optional<std::string> address,
                             std::optional<std::string> passwordFile)
{
    // The order is --admin, then the admin-address file, then the default.
    address_ = address ? *address : RunningConsoleAddress(dataFolder).value_or(kDefaultAddress);
    const auto colon = address_.rfind(':');
    if (colon == std::string::npos)
        throw ConsoleError("the console address must be ADDR:PORT: " + address_);
    const std::string host = address_.substr(0, colon);
    const int port = std::atoi(address_.c_str() + colon + 1);
    client_ = std::make_unique<httplib::SSLClient>(host, port);
    // The server's own pair: verified against its certificate file, which
    // names the host by its own name rather than this address.
    client_->enable_server_certificate_verification(false);
    SSL_CTX* context = client_->ssl_context();
    const std::string certificate = dataFolder + "cert.pem";
    if (context == nullptr || SSL_CTX_load_verify_locations(context, certificate.c_str(), nullptr) != 1)
        throw ConsoleError("cannot read the server's certificate " + certificate);
    // cert.pem is the only verify location loaded, so the peer must present a certificate that
    // verifies against it.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    client_->set_connection_timeout(5);
    client_->set_read_timeout(30);

    // The password comes from the file, else from the variable, else it is empty; an empty
    // password is still sent.
    std::string password;
    if (passwordFile)
        password = FirstLine(*passwordFile);
    else if (const char* fromEnvironment = std::getenv("ZODAVIZI_MASTER_PASSWORD"))
        password = fromEnvironment;
    const httplib::Headers headers{{"X-Requested-By", "zodavizi"}};
    const auto reply = client_->Post("/api/v1/session", headers, json{{"password", password}}.dump(),
                                     "application/json");
    if (!reply)
        throw ConsoleError("cannot reach the console at https://" + address_ + "/: "
                           + httplib::to_string(reply.error()));
    if (reply->status != 200) {
        std::string message = ErrorOf(reply->body, reply->status);
        if (reply->status == 401)
            message += " (give it with --master-password-file FILE or ZODAVIZI_MASTER_PASSWORD)";
        throw ConsoleError("the console refused the sign-in: " + message, reply->status);
    }
    const std::string setCookie = reply->get_header_value("Set-Cookie");
    // Keeps only the "name=value" before the first ';', dropping the cookie's attributes. Without
    // a Set-Cookie header, cookie_ is empty.
    cookie_ = setCookie.substr(0, setCookie.find(';'));
}

ConsoleClient::~ConsoleClient() = default;

// Any status of 400 or above throws with the server's error text. Any other status needs a JSON
// body, and a body that does not parse throws.
json ConsoleClient::Check(int status, const std::string& body, const std::string& what)
{
    if (status >= 400)
        throw ConsoleError(what + ": " + ErrorOf(body, status), status);
    const json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded())
        throw ConsoleError(what + ": the console's reply is not JSON", status);
    return parsed;
}

json ConsoleClient::Get(const std::string& path)
{
    // A path starting with "/" goes to the server root unchanged; any other path is placed under
    // /api/v1/.
    const std::string target = path.starts_with("/") ? path : "/api/v1/" + path;
    const auto reply = client_->Get(target.c_str(), httplib::Headers{{"Cookie", cookie_}});
    if (!reply)
        throw ConsoleError("the console did not answer: " + httplib::to_string(reply.error()));
    return Check(reply->status, reply->body, "GET " + path);
}

// The path is used as given. status is set before the JSON check, and no status throws here.
json ConsoleClient::GetAnyStatus(const std::string& path, int& status)
{
    const auto reply = client_->Get(path.c_str(), httplib::Headers{{"Cookie", cookie_}});
    if (!reply)
        throw ConsoleError("the console did not answer: " + httplib::to_string(reply.error()));
    status = reply->status;
    const json parsed = json::parse(reply->body, nullptr, false);
    if (parsed.is_discarded())
        throw ConsoleError("GET " + path + ": the console's reply is not JSON", status);
    return parsed;
}

json ConsoleClient::Send(const std::string& method, const std::string& path, const json& body)
{
    const httplib::Headers headers{{"Cookie", cookie_}, {"X-Requested-By", "zodavizi"}};
    const std::string target = "/api/v1/" + path;
    // A null body is sent as empty text.
    const std::string text = body.is_null() ? std::string() : body.dump();
    httplib::Result reply{nullptr, httplib::Error::Unknown};
    // Any method other than POST or PUT is sent as DELETE.
    if (method == "POST")
        reply = client_->Post(target.c_str(), headers, text, "application/json");
    else if (method == "PUT")
        reply = client_->Put(target.c_str(), headers, text, "application/json");
    else
        reply = client_->Delete(target.c_str(), headers);
    if (!reply)
        throw ConsoleError("the console did not answer: " + httplib::to_string(reply.error()));
    return Check(reply->status, reply->body, method + " " + path);
}

// Reads a server-sent event stream. An "event: NAME" line names the next "data: " line, and a data
// value that is a JSON string is decoded. The callback receives the event name, and the text only
// for unnamed events; returning false cancels the stream. The 60-second read timeout stays in
// effect for later calls.
void ConsoleClient::Follow(const std::string& path,
                           const std::function<bool(const std::string&, const std::string&)>& line)
{
    client_->set_read_timeout(60);
    std::string pending;
    std::string event;
    int status = 0;
    const auto reply = client_->Get(
        ("/api/v1/" + path).c_str(), httplib::Headers{{"Cookie", cookie_}},
        [&](const httplib::Response& response) {
            status = response.status;
            return response.status == 200;
        },
        [&](const char* data, std::size_t length) {
            pending.append(data, length);
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                const std::string text = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (text.starts_with("event: ")) {
                    event = text.substr(7);
                } else if (text.starts_with("data: ")) {
                    std::string value = text.substr(6);
                    const json parsed = json::parse(value, nullptr, false);
                    if (parsed.is_string())
                        value = parsed.get<std::string>();
                    if (!line(event, event.empty() ? value : std::string()))
                        return false;
                    event.clear();
                }
            }
            return true;
        });
    // The response handler cancels on any status but 200, so a nonzero, non-200 status here means
    // the stream was refused. A status of 0 means no response arrived.
    if (!reply && status != 200 && status != 0)
        throw ConsoleError("the console refused the log stream (HTTP " + std::to_string(status) + ")", status);
    // Canceled comes from the callback returning false, which ends the stream normally.
    if (!reply && reply.error() != httplib::Error::Canceled)
        throw ConsoleError("the log stream ended: " + httplib::to_string(reply.error()));
}

} // namespace zd::tools
