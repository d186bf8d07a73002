/*
 * Connects the configuration file to the main form: loading fills the Options page and user list,
 * and saving writes them back.
 */
#include "server/SettingsFile.hpp"

#include "server/MainForm.hpp"

namespace zd {

void LoadSettings(MainForm& form)
{
    OptionsPage& page = form.Page();
    page.SetSettingsChanged(false);
    form.UsersScreen().SetUserEdited(false);
    form.UsersScreen().ForgetShownUser();
    StoredConfiguration stored = ReadConfigurationFile(form.DataFolder());
    for (auto& user : stored.users)
        form.Users().Add(std::move(user));
    page.ShowSettings(stored.settings);
}

bool SaveSettings(MainForm& form, bool force)
{
    // A pending edit is committed first so the file gets the edited account.
    if (form.UsersScreen().UserEdited())
        form.CommitShownUser();
    OptionsPage& page = form.Page();
    if (!page.SettingsChanged() && !force)
        return true;
    std::vector<std::shared_ptr<TUser>> users;
    for (const auto& entry : form.Users().Entries())
        users.push_back(entry.user);
    const bool written = WriteConfigurationFile(form.DataFolder(), page.TakeSettings(), users);
    // Every write attempt is counted, successful or not.
    form.Metrics().SettingsSave(written);
    if (!written)
        return false;
    page.SetSettingsChanged(false);
    return true;
}

} // namespace zd
