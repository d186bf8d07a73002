/*
 * Serves two library commands for a logged-in session: the category list and a library search.
 * Both read the category names on the calling thread, decide the user's permissions inside
 * RunOnMainThread, and do the rest off the main thread. The category reply is four CR LF separated
 * lines: the permitted categories, the spots, then Value5 and Value4 as numbers. A search gathers
 * the forbidden category keys once, gives SearchLibrary a MaySearch check that refuses and logs
 * those, caps it at kMaxSearchMatches, records its time and count, and writes the reply in pieces.
 */
#include "protocol/LibraryCommands.hpp"

#include "common/CodePage.hpp"
#include "common/DateTime.hpp"
#include "common/MarkedText.hpp"
#include "common/Translate.hpp"
#include "common/Texts.hpp"
#include "net/Connection.hpp"
#include "net/Limits.hpp"
#include "scheduler/LibrarySearch.hpp"
#include "scheduler/SchedulerSettings.hpp"
#include "scheduler/SharedFiles.hpp"
#include "server/MainForm.hpp"
#include "server/TContextData.hpp"
#include "server/TUser.hpp"

#include <algorithm>
#include <chrono>

namespace zd {
namespace {

// Each name goes through MarkedToUtf8, with commas only between names, so {"a","b"} gives "a,b"
// and an empty list gives "".
std::string JoinUtf8(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i > 0 ? "," : "") + MarkedToUtf8(names[i]);
    return text;
}

// A category name as "Categories.dat" lists it, without its quotes, in the
// form compared without regard to letter case.
std::u16string CategoryKey(std::string_view name)
{
    // Only a matching pair of outer quotes is cut, so "\"Rock\"" and "Rock" give the same key; a
    // lone quote character (size 1) stays as it is.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    return WideLower(MarkedToWide(name));
}

} // namespace

std::string CategoriesReply(const std::vector<std::string>& categories, const std::vector<std::string>& spots,
                            const std::function<bool(const std::string&)>& permitted, std::int32_t value5,
                            std::int32_t value4)
{
    std::vector<std::string> allowed;
    // copy_if keeps the categories in the order ReadCategoryNames gave them.
    std::copy_if(categories.begin(), categories.end(), std::back_inserter(allowed), permitted);
    return JoinUtf8(allowed) + "\r\n" + JoinUtf8(spots) + "\r\n" + std::to_string(value5) + "\r\n"
        + std::to_string(value4);
}

void HandleCategories(Session& session, std::string_view)
{
    const auto user = session.context.User;
    // A session without a user gets no reply at all.
    if (!user)
        return;
    const auto scheduler = CurrentSchedulerSettings();
    const std::vector<std::string> categories = ReadCategoryNames(false);
    const std::vector<std::string> spots = ReadCategoryNames(true);
    const std::string reply = session.form.RunOnMainThread([&] {
        return CategoriesReply(categories, spots, [&](const std::string& name) { return IsCategoryPermitted(*user, name); },
                               scheduler->Value5, scheduler->Value4);
    });
    session.connection.WriteLine(reply);
}

void HandleSearch(Session& session, std::string_view argument)
{
    const auto user = session.context.User;
    if (!user)
        return;
    const auto scheduler = CurrentSchedulerSettings();
    // The music categories this user may not search, decided once on the
    // main thread, where the operator may be editing the account.
    const std::vector<std::string> categories = ReadCategoryNames(false);
    // The login is copied on the main thread too, so the logging later never reads the user from
    // this thread.
    const auto [login, forbidden] = session.form.RunOnMainThread([&] {
        std::vector<std::u16string> keys;
        for (const auto& name : categories)
            if (!IsCategoryPermitted(*user, name))
                keys.push_back(CategoryKey(name));
        return std::pair(user->Login, keys);
    });

    MainForm& form = session.form;
    SearchEnvironment environment;
    environment.DataFolder = scheduler->DataFolder;
    environment.SeparationMinutes = scheduler->Value5;
    environment.Now = NowLocal();
    environment.Log = [&form](const std::string& line) { form.LogEvent(line); };
    // Each database the search asks about is keyed with CategoryKey, like the forbidden list, so
    // quotes and letter case do not decide the match.
    environment.MaySearch = [&](const std::string& database) {
        if (std::find(forbidden.begin(), forbidden.end(), CategoryKey(database)) == forbidden.end())
            return true;
        form.LogEvent(TrFormat("User %0:s may not search the category %1:s", {login, database}));
        return false;
    };
    environment.MaxItems = limits::kMaxSearchMatches;
    const SearchRequest request = ParseSearchRequest(argument);
    const auto started = std::chrono::steady_clock::now();
    const SearchResult result = SearchLibrary(request, environment);
    // A refused search is counted with no matches, whatever Items holds.
    form.Metrics().Search(std::chrono::steady_clock::now() - started, result.Refused ? 0 : result.Items.size());
    if (result.Capped)
        form.LogEvent(TrFormat("Search of %0:s by user %1:s stopped at %2:s matches",
                               {ClientText(request.Database), login,
                                std::to_string(limits::kMaxSearchMatches)}));
    // The reply leaves in pieces as it is made from the matches: it is
    // never held whole beside them.
    WriteSearchReply(result, [&session](std::string_view piece) { session.connection.Write(piece); });
}

} // namespace zd
