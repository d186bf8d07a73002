// /api/v1/about: version, local address, listening addresses and the
// certificate's fingerprint.

#include "admin/AdminConsole.hpp"
#include "admin/AdminHttp.hpp"
#include "admin/CertificateFingerprint.hpp"
#include "server/MainForm.hpp"

namespace zd {

// Registers GET /api/v1/about. The handler holds `console` by reference, so the console has to
// outlive the server's use of this route.
void AddAboutRoute(httplib::Server& server, AdminConsole& console)
{
    server.Get("/api/v1/about", [&console](const httplib::Request&, httplib::Response& response) {
        Serve(response, [&] {
            MainForm& form = console.Form();
            // The form's fields are read inside one main-thread job, whose returned JSON becomes
            // `about`. The certificate fingerprint is added afterwards, outside that job.
            nlohmann::json about = form.RunOnMainThread([&] {
                nlohmann::json listening = nlohmann::json::array();
                if (form.Listening()) {
                    const auto& address = form.Options().ListenAddress;
                    listening.push_back((address ? *address : std::string("0.0.0.0")) + ":"
                                        + std::to_string(form.BoundPort()));
                }
                return nlohmann::json{{"program", form.ProgramTitle()},
                                      {"version", console.Version()},
                                      {"localAddress", form.LocalAddress()},
                                      {"listening", listening},
                                      {"admin", console.Endpoint().Address + ":"
                                                    + std::to_string(console.BoundPort())}};
            });
            // The data folder's text is joined to "cert.pem" with no separator added between them.
            about["certificateSha256"] = CertificateFingerprint(form.DataFolder() + "cert.pem");
            SendJson(response, 200, about);
        });
    });
}

} // namespace zd
