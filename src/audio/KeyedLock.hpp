#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

namespace zd {

// "One user of this thing at a time" within the process: a key is held by at
// most one Hold. Acquire waits until the key is free; TryAcquire returns an
// empty Hold when it is not. Keys are compared with operator<.
template <typename Key>
class KeyedLock {
public:
    // Owns one held key and frees it on destruction. Movable, not copyable.
    class Hold {
    public:
        Hold() noexcept = default;
        Hold(Hold&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_))
        {
        }
        Hold& operator=(Hold&& other) noexcept
        {
            if (this != &other) {
                Release();
                owner_ = std::exchange(other.owner_, nullptr);
                key_ = std::move(other.key_);
            }
            return *this;
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { Release(); }

        explicit operator bool() const noexcept { return owner_ != nullptr; }

        // Frees the key now. noexcept; nothing when empty.
        void Release() noexcept
        {
            if (auto* owner = std::exchange(owner_, nullptr))
                owner->Free(key_);
        }

    private:
        friend class KeyedLock;
        Hold(KeyedLock& owner, Key key) : owner_(&owner), key_(std::move(key)) {}

        KeyedLock* owner_ = nullptr;
        Key key_{};
    };

    KeyedLock() = default;
    KeyedLock(const KeyedLock&) = delete;
    KeyedLock& operator=(const KeyedLock&) = delete;

    // Waits until the key is free and holds it. Throws only on allocation.
    Hold Acquire(Key key)
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return !held_.contains(key); });
        held_.insert(key);
        return Hold(*this, std::move(key));
    }

    // Holds the key when it is free; an empty Hold when it is held.
    // Throws only on allocation.
    Hold TryAcquire(Key key)
    {
        std::lock_guard lock(mutex_);
        if (!held_.insert(key).second)
            return {};
        return Hold(*this, std::move(key));
    }

private:
    void Free(const Key& key) noexcept
    {
        {
            std::lock_guard lock(mutex_);
            held_.erase(key);
        }
        freed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable freed_;
    std::set<Key> held_;
};

} // namespace zd
