#include "protocol/CommandSession.hpp"

#include "common/Texts.hpp"
#include "common/Translate.hpp"
#include "net/Connection.hpp"
#include "net/Limits.hpp"
#include "protocol/Session.hpp"
#include "scheduler/SharedFiles.hpp"
#include "server/MainForm.hpp"
#include "server/ServerTls.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace zd {
namespace {


// A client line of the exchange; a read that timed out gives "".
std::string ReadClientLine(Connection& connection)
{
    return ReadTrimmedLine(connection).value_or(std::string());
}

// What the main thread found for the name and password.
struct AccessCheck {
    std::shared_ptr<TUser> user;
    AccessResult result = AccessResult::BadPassword;
};

const char* ReplyFor(AccessResult result) noexcept
{
    switch (result) {
    case AccessResult::Accepted: return "OK";
    case AccessResult::Disabled: return "Disabled";
    case AccessResult::BadAddress: return "Bad IP";
    case AccessResult::BadPassword: break;
    }
    return "Fail";
}

// The label of a login's answer in the server's counters.
const char* MetricFor(AccessResult result) noexcept
{
    switch (result) {
    case AccessResult::Accepted: return "ok";
    case AccessResult::Disabled: return "disabled";
    case AccessResult::BadAddress: return "bad_ip";
    case AccessResult::BadPassword: break;
    }
    return "fail";
}

} // namespace

void RunLoginExchange(Session& session)
{
    MainForm& form = session.form;
    Connection& connection = session.connection;
    TContextData& context = session.context;

    if (IsSchedulerEditing()) {
        connection.WriteLine("001");
        form.Metrics().Login("editing");
        form.LogEvent(Tr("Playlist editing in progress. Login denied"));
        return;
    }
    connection.WriteLine("241");
    const std::string clientInfo = ReadClientLine(connection);
    if (clientInfo == "quit!")
        return;
    context.ClientInfo = ClientField(clientInfo, limits::kLogClientInfoLength);

    SwitchToTls(connection);
    std::this_thread::sleep_for(limits::kPauseAfterTls);
    const std::string name = ReadClientLine(connection);
    const std::string password = ReadClientLine(connection);
    const std::string shownName = ClientField(name, limits::kLogUserNameLength);

    if (context.User) {
        connection.WriteLine("Already logged in");
        form.Metrics().Login("already");
        form.LogEvent(TrFormat("User %0:s already logged in", {shownName}));
        return;
    }

    const std::string peer = connection.PeerAddress();
    const AccessCheck check = form.RunOnMainThread([&] {
        AccessCheck found;
        found.user = form.FindUser(name);
        found.result = CheckAccess(found.user.get(), password, peer);
        return found;
    });

    // An address with many failed logins waits before every answer, so
    // passwords cannot be tried at speed.
    const auto now = LoginThrottle::Clock::now();
    const std::chrono::milliseconds delay = form.Throttle().DelayFor(peer, now);
    if (check.result == AccessResult::Accepted)
        form.Throttle().Succeeded(peer);
    else
        form.Throttle().Failed(peer, now);
    if (delay.count() > 0)
        form.Metrics().ThrottleWait(delay);
    if (delay.count() > 0 && !WaitBeforeAnswer(connection, delay))
        return;

    if (check.result == AccessResult::Accepted) {
        connection.MarkLoggedIn();
        context.IsStream = false;
        context.User = check.user;
        // The entry text starts with the stored login, so it is looked up by
        // that (the name as sent may differ in letter case).
        const std::string login = check.user->Login;
        const std::shared_ptr<TContextData> older =
            form.RunOnMainThread([&] { return form.FindSessionByLogin(login); });
        if (older && older.get() != &context) {
            form.LogEvent(TrFormat("User %0:s already connected on IP %1:s. Disconnecting old connection.",
                                   {shownName, older->Peer}));
            form.DropSession(*older);
            // The drop's session end removes the older entry; one whose
            // connection had gone already is removed here, so none is left.
            form.RunOnMainThread([&] {
                const int index = form.FindSessionEntry(*older);
                if (index >= 0)
                    form.RemoveEntry(index);
            });
        }
        const std::shared_ptr<TContextData> self = context.shared_from_this();
        form.RunOnMainThread([&] { form.AddSessionEntry(self, *check.user); });
    }

    const std::string reply = ReplyFor(check.result);
    connection.WriteLine(reply);
    form.Metrics().Login(MetricFor(check.result));

    if (check.result == AccessResult::Accepted) {
        form.LogEvent(TrFormat("User %0:s connected on IP %1:s.", {shownName, peer}) + " " + context.ClientInfo);
        return;
    }
    // No password, sent or stored, ever reaches the log. Anyone can fail a
    // login: the lines from one address are summed up beyond a few.
    form.LogFailure(peer, FailureLog::Kind::FailedLogin,
                    TrFormat("Login attempt by user %0:s failed on IP %1:s.", {shownName, peer}));
}

} // namespace zd
