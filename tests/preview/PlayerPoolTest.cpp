#include "preview/PlayerPool.hpp"

#include "server/TContextData.hpp"
#include "server/TUser.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zd {
namespace {

std::shared_ptr<TContextData> Connection()
{
    return std::make_shared<TContextData>(std::weak_ptr<ServedConnection>{});
}

// One account takes at most its share of the slots; the others still find
// theirs, and a freed slot of the account may be taken again.
TEST(PlayerPool, AnAccountTakesAtMostItsShareOfTheSlots)
{
    PlayerPool pool;
    const auto anna = NewUser("anna");
    const auto ben = NewUser("ben");
    std::vector<std::shared_ptr<TContextData>> connections;
    for (std::size_t i = 0; i < PlayerPool::kMaxPerAccount; ++i) {
        connections.push_back(Connection());
        ASSERT_NE(pool.AcquirePlayer(anna, connections.back()), nullptr) << i;
    }
    EXPECT_EQ(pool.CountOf(*anna), PlayerPool::kMaxPerAccount);
    EXPECT_TRUE(pool.AtAccountLimit(*anna));

    const auto refused = Connection();
    EXPECT_EQ(pool.AcquirePlayer(anna, refused), nullptr);
    EXPECT_EQ(refused->Player, nullptr);
    EXPECT_EQ(pool.CountOf(*anna), PlayerPool::kMaxPerAccount);

    const auto other = Connection();
    TPlayer* benSlot = pool.AcquirePlayer(ben, other);
    ASSERT_NE(benSlot, nullptr);
    EXPECT_EQ(benSlot->Index, PlayerPool::kMaxPerAccount);
    EXPECT_FALSE(pool.AtAccountLimit(*ben));

    // Freeing one of anna's slots (as the close does, User last) lets her
    // take one again: the lowest free slot.
    TPlayer& freed = pool[1];
    freed.Context.reset();
    freed.User.reset();
    const auto again = Connection();
    TPlayer* slot = pool.AcquirePlayer(anna, again);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->Index, 1);
    EXPECT_EQ(again->Player, slot);
}

// Accounts within their share fill every slot; the next request of any
// account finds none.
TEST(PlayerPool, AllSlotsBusyRefusesEveryAccount)
{
    PlayerPool pool;
    std::vector<std::shared_ptr<TUser>> users;
    std::vector<std::shared_ptr<TContextData>> connections;
    for (std::size_t i = 0; i <= PlayerPool::kLastIndex; ++i) {
        if (i % PlayerPool::kMaxPerAccount == 0)
            users.push_back(NewUser("u" + std::to_string(i)));
        connections.push_back(Connection());
        ASSERT_NE(pool.AcquirePlayer(users.back(), connections.back()), nullptr) << i;
    }
    EXPECT_EQ(pool.Count(), PlayerPool::kLastIndex + 1);
    EXPECT_EQ(pool.AcquirePlayer(NewUser("late"), Connection()), nullptr);
}

} // namespace
} // namespace zd
