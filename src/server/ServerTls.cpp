/*
 * Loads the listener's certificate and key into one process-wide SSL_CTX, making a self-signed
 * pair first when neither file exists, and uses it to turn accepted plain connections into
 * server-side TLS streams. The context is swapped under a mutex and handed out as shared_ptr
 * copies, so a connection keeps its context even after a later load replaces it.
 */
#include "server/ServerTls.hpp"

#include "audio/NativePath.hpp"
#include "common/Translate.hpp"
#include "lib/openssl/CertificateFingerprint.hpp"
#include "lib/openssl/SelfSignedCertificate.hpp"
#include "lib/openssl/TlsContext.hpp"
#include "net/Connection.hpp"
#include "net/TlsStream.hpp"
#include "server/MainForm.hpp"

#include <filesystem>
#include <mutex>

namespace zd {
namespace {

std::mutex contextMutex;
std::shared_ptr<SSL_CTX> serverContext;

} // namespace

bool PrepareServerTls(const std::string& dataFolder)
{
    // Found without regard to letter case, as every file of the data folder.
    const std::string certFile = NativePathOf(dataFolder + "cert.pem").value_or(dataFolder + "cert.pem");
    const std::string keyFile = NativePathOf(dataFolder + "key.pem").value_or(dataFolder + "key.pem");
    std::error_code error;
    // A pair is made only when both files are absent; with just one present, loading below is
    // tried with the files as they are.
    const bool made = !std::filesystem::exists(certFile, error) && !std::filesystem::exists(keyFile, error);
    if (made)
        MakeSelfSignedCertificate(certFile, keyFile, LocalHostName());
    SslCtxPtr context = MakeServerTlsContext(certFile, keyFile);
    std::lock_guard lock(contextMutex);
    // Replaced only after the load succeeded, so a throwing reload leaves the previous context in
    // use; SslCtxFree frees a context once its last holder lets go.
    serverContext = std::shared_ptr<SSL_CTX>(context.release(), SslCtxFree{});
    return made;
}

void PrepareServerTls(MainForm& form)
{
    if (PrepareServerTls(form.DataFolder())) {
        // At start-up the log records nothing yet; the main loop runs this
        // once the timer is on.
        const std::string line = TrFormat("Created a self-signed certificate for %0:s in %1:s",
                                          {LocalHostName(), form.DataFolder()});
        // The line is copied into the task, but form is captured by reference and must outlive the
        // posted task.
        form.Main().Post([&form, line] { form.LogEvent(line); });
    }
}

std::string ServerCertificateFingerprint()
{
    const std::shared_ptr<SSL_CTX> context = ServerTlsContext();
    return context ? Sha256Fingerprint(SSL_CTX_get0_certificate(context.get())) : std::string();
}

std::shared_ptr<SSL_CTX> ServerTlsContext() noexcept
{
    std::lock_guard lock(contextMutex);
    return serverContext;
}

void SwitchToTls(Connection& connection)
{
    if (connection.IsTls())
        return;
    const std::shared_ptr<SSL_CTX> context = ServerTlsContext();
    if (!context)
        throw TlsError("The server has no TLS certificate loaded");
    // Bytes the connection already buffered are handed to the TLS stream, so the start of the
    // handshake that was read ahead is not lost.
    const std::vector<std::byte> ahead = connection.TakeBufferedBytes();
    connection.ReplaceStream(std::make_unique<TlsStream>(
        context.get(), connection.Fd(), TlsStream::Role::Server, ahead, connection.ReadTimeout()));
}

} // namespace zd
