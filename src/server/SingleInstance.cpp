/*
 * Keeps one running copy per data folder with a lock file, and lets a second start ask the running
 * copy to come forward through a restore signal on the root folder. The running copy polls
 * TakeRestoreRequest; a second start sets the request, waits for it to be cleared, reports what
 * happened and returns false.
 */
#include "server/SingleInstance.hpp"

#include "audio/NativePath.hpp"
#include "common/Timing.hpp"
#include "common/Translate.hpp"
#include "platform/InstanceLock.hpp"
#include "platform/RestoreSignal.hpp"
#include "server/MainForm.hpp"

namespace zd {

namespace {

// How long a second start waits for the running copy's answer, and how
// often it looks.
constexpr std::uint32_t kSecondCopyWaitMs = 4050;
constexpr std::uint32_t kSecondCopySleepMs = 15;

} // namespace

std::string InstanceLockFile(const std::string& dataFolder)
{
    const std::string file = dataFolder + "ZODavizi.lock";
    return NativePathOf(file).value_or(file);
}

SingleInstance::SingleInstance() noexcept = default;
SingleInstance::~SingleInstance() = default;

bool SingleInstance::Acquire(MainForm& form)
{
    try {
        signal_ = std::make_unique<RestoreSignal>(form.RootFolder());
        // Cleared first so a request left over from an earlier run is not taken as a new one.
        signal_->Set(0);
    } catch (const std::exception&) {
        signal_.reset(); // no signal: a second start cannot ask us to show
    }
    const std::string lockFile = InstanceLockFile(form.DataFolder());
    lock_ = std::make_unique<InstanceLock>(lockFile);
    if (lock_->Acquired())
        return true;

    // Read before the lock is released; when no other copy holds it, the open error explains the
    // message below.
    const bool held = lock_->HeldByOther();
    const std::string openError = lock_->OpenError();
    lock_.reset();
    bool answered = false;
    if (signal_) {
        signal_->Set(RestoreSignal::kRestore);
        std::uint32_t waited = 0;
        // Waits until the running copy clears the request through TakeRestoreRequest, or until
        // SleepAndCount returns false, stepping 15 ms with a 4050 ms limit.
        while (signal_->Get() != 0 && SleepAndCount(waited, kSecondCopyWaitMs, kSecondCopySleepMs)) {
        }
        answered = signal_->Get() == 0;
    }
    const MainForm::Hooks& hooks = form.GetHooks();
    if (hooks.Beep)
        hooks.Beep();
    if (!answered && hooks.ShowMessage) {
        MessageDialog message{Tr("Error"), Format(Tr("%0:s is already loaded."), {form.ProgramTitle()}),
                              Tr("Click OK to exit")};
        if (!held)
            message.Explanation = TrFormat("Could not open the lock file %0:s: %1:s", {lockFile, openError});
        hooks.ShowMessage(message);
    } else if (answered && hooks.Notice) {
        // Without a positive process id the notice leaves the number out.
        const long pid = InstanceLock::HolderProcessId(lockFile);
        hooks.Notice(pid > 0 ? TrFormat("Another copy (process %0:d) serves %1:s; it was asked to come forward.",
                                        {static_cast<std::int64_t>(pid), form.RootFolder()})
                             : TrFormat("Another copy serves %0:s; it was asked to come forward.",
                                        {form.RootFolder()}));
    }
    signal_.reset();
    return false;
}

bool SingleInstance::TakeRestoreRequest() noexcept
{
    // Answers true once per request: clearing the signal is what the waiting second start sees as
    // its answer.
    if (!signal_ || signal_->Get() != RestoreSignal::kRestore)
        return false;
    signal_->Set(0);
    return true;
}

} // namespace zd
