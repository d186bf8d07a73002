#pragma once

// How the operator's tools reach the console of a running server: HTTPS to
// its address with the server's certificate verified against the data
// folder's cert.pem, signed in with the master password.

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace httplib {
class SSLClient;
}

namespace zd::tools {

// The console could not be reached, refused the sign-in or answered a
// request with an error; the message says which, for the operator.
class ConsoleError : public std::runtime_error {
public:
    ConsoleError(const std::string& message, int status = 0) : std::runtime_error(message), status_(status) {}
    int Status() const noexcept { return status_; }

private:
    int status_;
};

class ConsoleClient {
public:
    // `dataFolder`: the installation's data folder (ending in "/").
    // `address`: "ADDR:PORT", else the data folder's "admin-address", else
    // 127.0.0.1:2324. The master password comes from the first line of
    // `passwordFile`, else ZODAVIZI_MASTER_PASSWORD; it is only needed when
    // the server has one. Signs in at once. Throws ConsoleError.
    ConsoleClient(const std::string& dataFolder, std::optional<std::string> address,
                  std::optional<std::string> passwordFile);
    ~ConsoleClient();
    ConsoleClient(const ConsoleClient&) = delete;
    ConsoleClient& operator=(const ConsoleClient&) = delete;

    // A request of the API (path below /api/v1/, or from the root when it
    // starts with "/"); the reply's JSON. A status of 400 or more throws
    // ConsoleError with the reply's "error".
    nlohmann::json Get(const std::string& path);
    // GET of a path from the root whatever its status (/health answers 503
    // with its JSON); `status` gets the status. Throws ConsoleError when no
    // JSON comes.
    nlohmann::json GetAnyStatus(const std::string& path, int& status);
    nlohmann::json Send(const std::string& method, const std::string& path, const nlohmann::json& body);

    // Reads the server-sent events of the path, calling `line` with each
    // event's data ("" for a clear) until it returns false or the stream
    // ends. Throws ConsoleError when the stream cannot be opened.
    void Follow(const std::string& path, const std::function<bool(const std::string& event, const std::string& data)>& line);

    const std::string& Address() const noexcept { return address_; }

private:
    nlohmann::json Check(int status, const std::string& body, const std::string& what);

    std::string address_;
    std::unique_ptr<httplib::SSLClient> client_;
    std::string cookie_;
};

// The text as one part of a URL path, percent-encoded.
std::string PathPart(std::string_view text);

// The console address a running server left in its data folder, if any.
std::optional<std::string> RunningConsoleAddress(const std::string& dataFolder);

} // namespace zd::tools
