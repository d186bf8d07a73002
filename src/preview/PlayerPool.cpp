/*
 * Hands out player slots per connection and answers which slots a user holds. Users are matched by
 * pointer identity. A slot's index is fixed when it is appended, and slots are only reused, never
 * removed.
 */
#include "preview/PlayerPool.hpp"

#include "server/TContextData.hpp"

namespace zd {

TPlayer* PlayerPool::AcquirePlayer(const std::shared_ptr<TUser>& user, const std::shared_ptr<TContextData>& connection)
{
    TPlayer* slot = nullptr;
    // The account limit is checked before any slot is taken or made. On refusal,
    // connection->Player is cleared so the connection keeps no earlier link.
    if (AtAccountLimit(*user)) {
        connection->Player = nullptr;
        return nullptr;
    }
    // The first free slot in vector order is also the lowest index, because slots are only ever
    // appended.
    for (const auto& candidate : slots_) {
        if (candidate->Free()) {
            slot = candidate.get();
            break;
        }
    }
    if (slot == nullptr) {
        // Once 51 slots (0 to 50) exist, no slot is appended.
        if (slots_.size() > kLastIndex) {
            connection->Player = nullptr;
            return nullptr;
        }
        // The new slot's number is the count before the push, so with 3 slots it gets 3.
        slots_.push_back(std::make_unique<TPlayer>(static_cast<std::uint8_t>(slots_.size())));
        slot = slots_.back().get();
    }
    slot->User = user;
    slot->Context = connection;
    connection->Player = slot;
    return slot;
}

std::vector<std::shared_ptr<TContextData>> PlayerPool::ConnectionsOf(const TUser& user) const
{
    std::vector<std::shared_ptr<TContextData>> connections;
    // The walk runs backward, so the highest slot comes first, and a connection that no longer
    // exists is skipped.
    for (auto slot = slots_.rbegin(); slot != slots_.rend(); ++slot) {
        if ((*slot)->User.get() == &user) {
            if (auto context = (*slot)->Context.lock())
                connections.push_back(std::move(context));
        }
    }
    return connections;
}

std::size_t PlayerPool::CountOf(const TUser& user) const noexcept
{
    std::size_t count = 0;
    for (const auto& slot : slots_)
        if (slot->User.get() == &user)
            ++count;
    return count;
}

} // namespace zd
