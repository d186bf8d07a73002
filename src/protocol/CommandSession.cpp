/*
 * Runs one pass of a connection's command loop and wires it into the form. TCPServerExecute reads
 * a trimmed line, commits pending user edits on the main thread, then routes the line to the login
 * exchange, the preview hook, a refusal or the dispatch table. InstallCommandSession registers it
 * as the command handler, along with the users-publishing and playlist-restoring hooks.
 */
#include "protocol/CommandSession.hpp"

#include "common/Texts.hpp"
#include "net/Connection.hpp"
#include "net/HttpRequestLine.hpp"
#include "protocol/Dispatch.hpp"
#include "protocol/PlaylistTransfer.hpp"
#include "protocol/Session.hpp"
#include "scheduler/SharedFiles.hpp"
#include "server/MainForm.hpp"

namespace zd {

std::optional<std::string> ReadTrimmedLine(Connection& connection)
{
    std::optional<std::string> line = connection.ReadLine();
    // A time-out with nothing read gives nullopt, which TCPServerExecute answers by closing.
    if (!line)
        return std::nullopt;
    return std::string(TrimText(*line));
}

void TCPServerExecute(MainForm& form, Connection& connection, TContextData& context)
{
    const std::optional<std::string> read = ReadTrimmedLine(connection);
    if (!read) {
        connection.Close();
        return;
    }
    const std::string& line = *read;
    form.RunOnMainThread([&form] { form.CommitShownUser(); });

    Session session{form, connection, context};
    if (line == "Login") {
        RunLoginExchange(session);
        return;
    }
    if (IsHttpRequestLine(line)) {
        // A logged-in session that turns into a preview ends as a session
        // first: its entry goes and its end is logged, as for any other end.
        form.EndCommandSession(context);
        // Without a preview hook, the request gets a 503 reply and the connection is closed.
        if (const auto& preview = form.GetHooks().PreviewRequest) {
            preview(form, connection, context, line);
        } else {
            connection.Write("HTTP/1.1 503 Service Unavailable\r\n\r\n");
            connection.Close();
        }
        return;
    }
    // This check comes after the Login and HTTP branches, so those two work before anyone has
    // logged in; every other command needs a user.
    if (!context.User) {
        connection.WriteLine("Bye!");
        connection.Close();
        return;
    }
    DispatchCommand(session, line);
}

void InstallCommandSession(MainForm& form)
{
    form.SetCommandHandler(&TCPServerExecute);
    form.GetHooks().PublishConnectedUsers = [](MainForm&, const std::vector<std::string>& texts) {
        PublishConnectedUsers(texts);
    };
    form.GetHooks().RestorePlaylist = [](MainForm& f, TUser& user) { return RestorePlaylistAtSessionEnd(f, user); };
}

} // namespace zd
