#include "server/Connections.hpp"

#include "common/Error.hpp"
#include "common/Translate.hpp"
#include "lib/openssl/OpenSslOwners.hpp"
#include "server/MainForm.hpp"
#include "server/ServerTls.hpp"
#include "server/TContextData.hpp"

#include <utility>

namespace zd {

namespace {

// Until a command handler is installed a connection only reads lines and
// ends at the read time-out.
void ReadUntilTimeout(MainForm&, Connection& connection, TContextData&)
{
    if (!connection.ReadLine())
        connection.Close();
}

} // namespace

Connections::Connections(MainForm& form) : form_(form), handler_(ReadUntilTimeout)
{
    listener_.SetOnConnectionEnded([this] { form_.Main().Wake(); });
    listener_.SetOnLimit([this](std::size_t count) {
        // The accepting thread hands the line over without waiting.
        form_.Main().Post([this, line = TrPlural("Connection limits reached: %0:d connection refused or closed",
                                                 "Connection limits reached: %0:d connections refused or closed",
                                                 count)] { form_.LogEvent(line); });
    });
}

Connections::~Connections() = default;

void Connections::ActivateListener()
{
    const StartOptions& options = form_.Options();
    const std::string address = options.ListenAddress.value_or(std::string());
    const std::uint16_t port = options.ListenPort.value_or(form_.Page().Port());
    const std::string shownAddress = address.empty() ? std::string("0.0.0.0") : address;
    try {
        PrepareServerTls(form_);
        listener_.Listen(
            address, port,
            [this](const std::shared_ptr<Connection>& connection) {
                ServeConnection(std::make_shared<ServedConnection>(connection));
            },
            [this](const std::exception& error) { TCPServerListenException(error); });
        listeningOn_ = shownAddress + ":" + std::to_string(listener_.BoundPort());
        // Posted: at start-up the log records only once the timer runs.
        const std::string line = TrFormat("Listening on %0:s", {listeningOn_}) + ", "
            + TrFormat("certificate SHA-256 fingerprint %0:s", {ServerCertificateFingerprint()});
        form_.Main().Post([this, line] { form_.LogEvent(line); });
    } catch (const std::exception& error) {
        form_.Page().UntickEnabled();
        form_.LogEvent(Tr("Unable to activate the server") + ": " + error.what());
        const std::string where = shownAddress + ":" + std::to_string(port)
            + (address.empty() ? " " + Tr("(all local addresses)") : std::string());
        if (const auto& show = form_.GetHooks().ShowMessage) {
            MessageDialog message{form_.ProgramTitle() + " " + Tr("Error"), Tr("Unable to activate the server"),
                                  error.what()};
            message.Explanation = TrFormat("Could not listen on %0:s: %1:s", {where, std::string(error.what())});
            show(message);
        }
    }
}

void Connections::StopListening() noexcept
{
    const bool wasListening = listener_.Listening();
    listener_.Stop();
    if (wasListening) {
        try {
            form_.LogOrEcho(TrFormat("Stopped listening on %0:s", {listeningOn_}));
        } catch (...) {
            // The line is dropped; the listener is closed all the same.
        }
        listeningOn_.clear();
    }
    // Connections that never logged in are not in the list: end them too,
    // serving their last main-thread jobs while they finish.
    listener_.CloseAll();
    form_.Main().PumpUntil([this] { return listener_.ConnectionCount() == 0; });
    listener_.JoinFinished(true);
}

void Connections::AddSessionEntry(const std::shared_ptr<TContextData>& context, const TUser& user)
{
    connected_.AddSession(context, user);
    UpdateTrayStatus();
}

int Connections::FindSessionEntry(const TContextData& context) const noexcept
{
    return connected_.FindSessionEntry(&context);
}

void Connections::RemoveEntry(int index)
{
    connected_.RemoveEntry(index);
    UpdateTrayStatus();
}

std::shared_ptr<TContextData> Connections::FindSessionByLogin(std::string_view login) const noexcept
{
    return connected_.FindSessionByLogin(login);
}

void Connections::DisconnectEntry(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= connected_.Count())
        return;
    const ConnectedList::Entry entry = connected_[static_cast<std::size_t>(index)];
    std::shared_ptr<TContextData> context = entry.context;
    const auto& playerContext = form_.GetHooks().PlayerContext;
    if (entry.IsStream())
        context = playerContext ? playerContext(entry.player) : nullptr;
    if (context)
        DropSession(*context);
    // An entry whose connection had already gone is removed here, so no
    // stale entry stays.
    const int left = entry.IsStream() ? connected_.FindStreamEntry(entry.player)
                                      : connected_.FindSessionEntry(entry.context.get());
    if (left >= 0)
        RemoveEntry(left);
}

void Connections::DisconnectAll()
{
    for (std::size_t i = connected_.Count(); i > 0; --i) {
        if (i - 1 < connected_.Count())
            DisconnectEntry(static_cast<int>(i - 1));
    }
}

void Connections::UpdateTrayStatus()
{
    const std::string count = " (" + std::to_string(connected_.Count()) + ")";
    WindowState& window = form_.Window();
    window.ApplicationTitle = form_.ProgramTitle() + count;
    window.TrayTip = Tr("Vornelle") + " " + form_.ProgramTitle() + count;
    window.TrayImage = connected_.Count() > 0 ? 1 : 0;
    // The scheduler learns who is connected from its connected-users file.
    if (const auto& publish = form_.GetHooks().PublishConnectedUsers)
        publish(form_, connected_.Texts());
}

void Connections::SetCommandHandler(CommandHandler handler)
{
    handler_ = handler ? std::move(handler) : CommandHandler(ReadUntilTimeout);
}

void Connections::TCPServerConnect(const std::shared_ptr<ServedConnection>& served)
{
    served->Attach(std::make_shared<TContextData>(served, served->connection.PeerAddress()));
}

void Connections::ServeConnection(const std::shared_ptr<ServedConnection>& served)
{
    TCPServerConnect(served);
    Connection& connection = served->connection;
    try {
        while (!connection.IsClosed()) {
            const std::shared_ptr<TContextData> data = served->Data();
            if (!data)
                break;
            handler_(form_, connection, *data);
        }
    } catch (const ConnectionClosedError&) {
        // The peer hung up: the normal end of a connection.
    } catch (const std::exception& error) {
        if (!connection.IsClosed())
            TCPServerException(*served, error);
    }
    connection.Close();
    TCPServerDisconnect(*served);
}

void Connections::DropSession(TContextData& context) noexcept
{
    const std::shared_ptr<ServedConnection> owner = context.Owner();
    if (!owner)
        return;
    TCPServerDisconnect(*owner);
    owner->connection.Close();
}

void Connections::TCPServerDisconnect(ServedConnection& served) noexcept
{
    // Detaching first makes sure the session end runs once, whichever of
    // the connection's thread and a DropSession gets here first.
    std::shared_ptr<TContextData> data = served.Detach();
    if (!data || !data->User)
        return;
    if (data->IsStream) {
        // A stream has no session entry, unless the session it came from
        // kept one: it goes too, whatever the connection became.
        RemoveSessionEntryOf(*data);
        try {
            const MainForm::Hooks& hooks = form_.GetHooks();
            if (data->Player != nullptr && hooks.ClosePreviewStream)
                hooks.ClosePreviewStream(form_, *data);
        } catch (...) {
        }
        return;
    }
    EndCommandSession(*data);
}

void Connections::RemoveSessionEntryOf(const TContextData& context) noexcept
{
    try {
        form_.Main().RunOnMainThread([&] {
            const int index = FindSessionEntry(context);
            if (index >= 0)
                RemoveEntry(index);
        });
    } catch (...) {
        // The main thread has gone, and the list with it.
    }
}

void Connections::EndCommandSession(TContextData& context) noexcept
{
    if (context.IsStream)
        return;
    const std::shared_ptr<TUser> user = std::exchange(context.User, nullptr);
    if (!user)
        return;
    RemoveSessionEntryOf(context);
    try {
        const MainForm::Hooks& hooks = form_.GetHooks();
        if (hooks.DropUserPreviews)
            hooks.DropUserPreviews(form_, user);
        if (hooks.RestorePlaylist) {
            if (const auto message = hooks.RestorePlaylist(form_, *user))
                form_.LogEvent("**** " + Format(Tr("User %0:s error updating PLG") + ". %1:s", {user->Login, *message}));
        }
    } catch (...) {
        // The session end goes on as far as it can.
    }
    form_.LogEvent(TrFormat("User %0:s disconnected from IP %1:s.", {user->Login, context.Peer}));
}

namespace {

// What an error of a connection that has not logged in counts as.
FailureLog::Kind FailureKindOf(const std::exception& error) noexcept
{
    const auto* tls = dynamic_cast<const TlsError*>(&error);
    return tls != nullptr && std::string_view(tls->what()).find("handshake") != std::string_view::npos
        ? FailureLog::Kind::FailedHandshake
        : FailureLog::Kind::ConnectionError;
}

} // namespace

void Connections::LogFailure(const std::string& address, FailureLog::Kind kind, std::string_view line) noexcept
{
    try {
        if (failures_.Admit(address, kind, FailureLog::Clock::now()))
            form_.LogEvent(line);
    } catch (...) {
        // A line that cannot be counted is dropped.
    }
}

void Connections::ReportFailureSummaries(bool all) noexcept
{
    try {
        for (const std::string& line : failures_.TakeSummaries(FailureLog::Clock::now(), all))
            form_.LogEvent(line);
    } catch (...) {
    }
}

void Connections::TCPServerException(ServedConnection& served, const std::exception& error) noexcept
{
    const std::shared_ptr<TContextData> data = served.Data();
    if (!data)
        return;
    try {
        // A TLS failure says whom it was with: its text alone names only the
        // library's error. Anyone can make a connection fail before it logs
        // in, as often as they like: such errors are summed up per address.
        const bool tls = dynamic_cast<const TlsError*>(&error) != nullptr;
        const std::string line = "**** " + ErrorText(error)
            + (tls ? " " + TrFormat("(peer %0:s)", {served.connection.PeerAddress()}) : std::string());
        if (data->User)
            form_.LogEvent(line);
        else
            LogFailure(data->Peer, FailureKindOf(error), line);
    } catch (...) {
    }
    if (data->IsStream)
        DropSession(*data);
}

void Connections::TCPServerListenException(const std::exception& error) noexcept
{
    try {
        std::string line = "**** Listener Thread " + ErrorText(error);
        // The accepting thread must not wait for the main thread, which may
        // be joining it.
        form_.Main().Post([this, line = std::move(line)] { form_.LogEvent(line); });
    } catch (...) {
    }
}

} // namespace zd
