/*
 * Runs one background thread that accepts connections on a loopback port one at a time, reads a
 * whole HTTP request, answers it and closes the connection. A GET of the description counts a
 * fetch. A POST to the control address is parsed into a Call, recorded, and applied to the set of
 * held mappings unless refusal is on. The mutex guards the calls and mappings that the test thread
 * reads, while the stop flag, the refusal flag and the fetch count are atomics. Any other request
 * gets 404 with an empty body.
 */
#pragma once

// A small Internet gateway device on 127.0.0.1 for the port-forwarding
// tests: it serves its device description and answers the SOAP control
// requests of its WAN IP connection service, recording each one. Point the
// server at it with ZODAVIZI_UPNP_IGD=DescriptionUrl().

#include "Loopback.hpp"
#include "lib/posix/UniqueFileDescriptor.hpp"

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zd::testsupport {

class TestIgd {
public:
    struct Call {
        std::string action;                       // "AddPortMapping", "DeletePortMapping"
        std::map<std::string, std::string> args;  // "NewExternalPort" -> "2323" ...
    };

    // SO_REUSEADDR lets a later router bind again soon after an earlier one closed.
    TestIgd() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const int on = 1;
        ::setsockopt(fd_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Port 0 makes the system choose a free port; getsockname then reads it back into port_.
        sockaddr_in address = LoopbackAddress(0);
        socklen_t length = sizeof address;
        if (!fd_ || ::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(fd_.Get(), 8) != 0
            || ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
        // The thread starts last, once the socket listens and port_ is known.
        thread_ = std::thread([this] { Serve(); });
    }
    // Serve sees stop_ within one 20 ms poll, or after the answer in progress, whose reads may
    // each wait up to 2 s; the listening socket is closed only after the join.
    ~TestIgd()
    {
        stop_ = true;
        thread_.join();
    }
    TestIgd(const TestIgd&) = delete;
    TestIgd& operator=(const TestIgd&) = delete;

    std::string DescriptionUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/rootDesc.xml"; }

    // Answer every later control request with UPnP error 718 (conflict).
    void Refuse(bool refuse) { refuse_ = refuse; }

    std::vector<Call> Calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void ClearCalls()
    {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // Read without the mutex, since the counter is atomic.
    int DescriptionFetches() const { return fetches_; }

    // The mappings the router holds now, as "2323/TCP": an accepted add
    // puts one in, a delete takes it out (a delete of one it does not hold
    // is answered with UPnP error 714, as routers do).
    std::set<std::string> Mappings() const
    {
        std::lock_guard lock(mutex_);
        return mappings_;
    }

private:
    static constexpr const char* kService = "urn:schemas-upnp-org:service:WANIPConnection:1";

    // Serves clients strictly in turn; each connection is released when its descriptor goes out of
    // scope after the answer.
    void Serve()
    {
        while (!stop_) {
            pollfd ready{fd_.Get(), POLLIN, 0};
            // The short poll timeout bounds how long the destructor waits.
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            const UniqueFileDescriptor client(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client)
                continue;
            Answer(client.Get());
        }
    }

    // Reads until the headers plus Content-Length bytes of body are in, the peer closes, or 2 s
    // pass with nothing. Example: headers ending at offset 120 with Content-Length: 300 give
    // wanted = 120 + 4 + 300 = 424. Without a Content-Length, the request ends at the blank line.
    static std::string ReadRequest(int client)
    {
        std::string request;
        char buffer[2048];
        std::size_t wanted = std::string::npos;
        for (;;) {
            pollfd ready{client, POLLIN, 0};
            if (::poll(&ready, 1, 2000) <= 0)
                break;
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(got));
            const auto end = request.find("\r\n\r\n");
            if (end != std::string::npos && wanted == std::string::npos) {
                std::smatch match;
                static const std::regex length("Content-Length:\\s*(\\d+)", std::regex::icase);
                const std::string head = request.substr(0, end);
                wanted = end + 4 + (std::regex_search(head, match, length) ? std::stoul(match[1]) : 0);
            }
            if (wanted != std::string::npos && request.size() >= wanted)
                break;
        }
        return request;
    }

    void Answer(int client)
    {
        const std::string request = ReadRequest(client);
        std::string body;
        std::string status = "200 OK";
        // Only the start of the request line is matched, so the method and path must be exactly
        // these.
        if (request.starts_with("GET /rootDesc.xml")) {
            ++fetches_;
            body = Description();
        } else if (request.starts_with("POST /ctl/IPConn")) {
            Call call;
            std::smatch match;
            // Takes the name after '#' in the quoted SOAPAction header, so
            // "...WANIPConnection:1#AddPortMapping" gives AddPortMapping.
            static const std::regex action("SOAPAction:\\s*\"[^#\"]*#(\\w+)\"", std::regex::icase);
            if (std::regex_search(request, match, action))
                call.action = match[1];
            // Collects every New* element of the body by name; the body starts after the first
            // blank line.
            static const std::regex arg("<(New\\w+)>([^<]*)</New\\w+>");
            const std::string xml = request.substr(request.find("\r\n\r\n") + 4);
            for (auto it = std::sregex_iterator(xml.begin(), xml.end(), arg); it != std::sregex_iterator(); ++it)
                call.args[(*it)[1]] = (*it)[2];
            // Read once, so the same decision governs both the mapping change and the reply.
            bool refused = refuse_;
            const char* error = "718</errorCode><errorDescription>ConflictInMappingEntry";
            {
                std::lock_guard lock(mutex_);
                calls_.push_back(call);
                // operator[] yields an empty string for an absent argument, so such a call has the
                // key "/".
                const std::string key = call.args["NewExternalPort"] + "/" + call.args["NewProtocol"];
                // A refused add leaves the set as it was, and a refused delete removes nothing.
                if (!refused && call.action == "AddPortMapping") {
                    mappings_.insert(key);
                } else if (!refused && call.action == "DeletePortMapping" && mappings_.erase(key) == 0) {
                    refused = true;
                    error = "714</errorCode><errorDescription>NoSuchEntryInArray";
                }
            }
            if (refused) {
                status = "500 Internal Server Error";
                // error carries the code, the closing code tag and the opening description tag, so
                // one string fills both fields.
                body = Envelope(std::string("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>"
                                "<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">"
                                "<errorCode>") + error + "</errorDescription></UPnPError></detail></s:Fault>");
            } else {
                body = Envelope("<u:" + call.action + "Response xmlns:u=\"" + kService + "\"/>");
            }
        } else {
            status = "404 Not Found";
        }
        // Content-Length and Connection: close tell the client where the reply ends before the
        // socket closes.
        const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: "
                                  + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    static std::string Envelope(const std::string& content)
    {
        return "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
               + content + "</s:Body></s:Envelope>\r\n";
    }

    // The nested device tree ends in the WANIPConnection service, whose control URL /ctl/IPConn is
    // the prefix Answer accepts for POSTs.
    static std::string Description()
    {
        return std::string("<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
               "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
               "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
               "<friendlyName>Test router</friendlyName><deviceList><device>"
               "<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><serviceList><service>"
               "<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>"
               "<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>"
               "<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL>"
               "<SCPDURL>/WANCfg.xml</SCPDURL></service></serviceList><deviceList><device>"
               "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
               "<serviceList><service><serviceType>") + kService + "</serviceType>"
               "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>"
               "<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL>"
               "<SCPDURL>/WANIPCn.xml</SCPDURL></service></serviceList>"
               "</device></deviceList></device></deviceList></device></root>\r\n";
    }

    UniqueFileDescriptor fd_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> refuse_{false};
    std::atomic<int> fetches_{0};
    // Guards calls_ and mappings_; mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::set<std::string> mappings_;
    std::thread thread_;
};

} // namespace zd::testsupport
