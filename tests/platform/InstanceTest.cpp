/*
 * Tests three platform helpers. InstanceLock lets one holder per lock file through, whatever path
 * reaches it, and RestoreSignal gives every opener of the same root, however spelled, one shared
 * value. ChooseLocalAddress picks the address to announce from a list. Each run works under a
 * folder named by its process id.
 */
#include "platform/InstanceLock.hpp"
#include "platform/LocalAddresses.hpp"
#include "platform/RestoreSignal.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/mman.h>
#include <unistd.h>

namespace zd {
namespace {

std::string UniqueRoot(const char* name)
{
    // Ends in a slash, so root + "../signal" below still points back at the same folder.
    return "/tmp/zd-platform-test-" + std::to_string(::getpid()) + "/" + name + "/";
}

TEST(InstanceLock, OneHolderPerLockFileWhateverPathReachesIt)
{
    const std::filesystem::path folder = UniqueRoot("lock");
    std::filesystem::create_directories(folder / "data");
    std::filesystem::create_directory_symlink(folder / "data", folder / "link");
    const std::string file = (folder / "data" / "ZODavizi.lock").string();
    {
        InstanceLock first(file);
        ASSERT_TRUE(first.Acquired()) << first.Path();
        InstanceLock second(file);
        EXPECT_FALSE(second.Acquired());
        InstanceLock throughLink((folder / "link" / "ZODavizi.lock").string());
        // A symbolic link to the same folder reaches the same file and is refused as well.
        EXPECT_FALSE(throughLink.Acquired());
        InstanceLock other((folder / "other.lock").string());
        EXPECT_TRUE(other.Acquired());
    }
    // Released with its holder; the file left behind stops nothing.
    ASSERT_TRUE(std::filesystem::exists(file));
    InstanceLock again(file);
    EXPECT_TRUE(again.Acquired());
    // Reached only when no assertion above stopped the test; otherwise the folder stays behind.
    std::filesystem::remove_all(folder);
}

TEST(RestoreSignal, OneByteSharedBetweenOpeners)
{
    const std::string root = UniqueRoot("signal");
    RestoreSignal running(root);
    RestoreSignal second(root);
    running.Set(0);
    second.Set(RestoreSignal::kRestore);
    EXPECT_EQ(running.Get(), RestoreSignal::kRestore);
    running.Set(0);
    // Either opener sees the other's Set, so the value lives outside both objects.
    EXPECT_EQ(second.Get(), 0);
    RestoreSignal other(UniqueRoot("elsewhere"));
    EXPECT_NE(other.Name(), running.Name());
    // Other spellings of the same root name the same signal.
    EXPECT_EQ(RestoreSignal(root + "../signal").Name(), running.Name());
    EXPECT_EQ(RestoreSignal(root.substr(0, root.size() - 1)).Name(), running.Name());
    ::shm_unlink(running.Name().c_str());
    ::shm_unlink(other.Name().c_str());
}

TEST(LocalAddresses, NeverLoopbackOrLinkLocalAndPrivateRangesFirst)
{
    struct Case {
        std::vector<std::string> addresses;
        std::string chosen;
    } const cases[] = {
        // Linux lists loopback first.
        {{"127.0.0.1", "192.0.2.2"}, "192.0.2.2"},
        {{"127.0.0.1", "172.16.0.4", "10.1.2.3", "192.168.0.9"}, "172.16.0.4"},
        {{"127.0.0.1", "192.168.5.5", "10.0.0.1"}, "192.168.5.5"},
        {{"203.0.113.7", "10.0.0.1"}, "10.0.0.1"},
        {{"169.254.10.20", "198.51.100.1"}, "198.51.100.1"},
        {{"127.0.1.1", "169.254.0.1", "0.0.0.0"}, ""},
        // The edges of the private ranges.
        {{"172.15.255.255", "172.31.255.254"}, "172.31.255.254"},
        {{"172.32.0.1", "192.169.0.1", "11.0.0.1"}, "172.32.0.1"},
        {{"9.255.255.255", "10.255.255.255"}, "10.255.255.255"},
        {{"169.253.0.1", "126.255.255.255", "128.0.0.1"}, "169.253.0.1"},
        {{"10abc", "odd", "192.168.1"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::string list;
        for (const auto& a : c.addresses)
            list += a + " ";
        EXPECT_EQ(ChooseLocalAddress(c.addresses), c.chosen) << list;
    }
    // The machine's own list holds at least the loopback address.
    const auto own = LocalIPv4Addresses();
    // Relies on the loopback interface being up on the test machine.
    EXPECT_NE(std::find(own.begin(), own.end(), "127.0.0.1"), own.end());
    EXPECT_FALSE(ChooseLocalAddress(own).starts_with("127.")) << "loopback is never announced";
}

} // namespace
} // namespace zd
