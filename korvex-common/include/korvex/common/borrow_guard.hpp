#pragma once
// Single-threaded guards for state that is changed through shared references: BorrowGuard<T>
// hands out any number of shared borrows or one exclusive borrow at a time, and a conflicting
// nested use is a broken invariant (internal_error, exit 101), never a silent race with itself.
// Cell<T> is a plain value that can be read and replaced through a shared reference.
// Neither is safe to share between threads; each owner is used from one thread only.

#include <cstdint>
#include <source_location>
#include <utility>

#include "korvex/core/internal_error.hpp"

namespace korvex {

template <class T>
class BorrowGuard {
public:
    class Shared {
    public:
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;
        ~Shared() { --guard_->state_; }
        [[nodiscard]] const T& operator*() const noexcept { return guard_->value_; }
        [[nodiscard]] const T* operator->() const noexcept { return &guard_->value_; }

    private:
        friend class BorrowGuard;
        explicit Shared(const BorrowGuard* guard) noexcept : guard_(guard) {}
        const BorrowGuard* guard_;
    };

    class Exclusive {
    public:
        Exclusive(const Exclusive&) = delete;
        Exclusive& operator=(const Exclusive&) = delete;
        ~Exclusive() { guard_->state_ = 0; }
        [[nodiscard]] T& operator*() const noexcept { return guard_->value_; }
        [[nodiscard]] T* operator->() const noexcept { return &guard_->value_; }

    private:
        friend class BorrowGuard;
        explicit Exclusive(const BorrowGuard* guard) noexcept : guard_(guard) {}
        const BorrowGuard* guard_;
    };

    BorrowGuard() = default;
    explicit BorrowGuard(T value) : value_(std::move(value)) {}
    // Moving a guard moves its value; a guard that is borrowed is never moved (its owner is).
    BorrowGuard(BorrowGuard&& other) noexcept : value_(std::move(other.value_)) {}
    BorrowGuard& operator=(BorrowGuard&& other) noexcept {
        value_ = std::move(other.value_);
        return *this;
    }
    BorrowGuard(const BorrowGuard&) = delete;
    BorrowGuard& operator=(const BorrowGuard&) = delete;
    ~BorrowGuard() = default;

    // Fails while an exclusive borrow is held.
    [[nodiscard]] Shared borrow(std::source_location where = std::source_location::current()) const {
        verify(state_ >= 0, "already mutably borrowed", where);
        ++state_;
        return Shared(this);
    }
    // Fails while any borrow is held.
    [[nodiscard]] Exclusive borrow_mut(std::source_location where = std::source_location::current()) const {
        verify(state_ == 0, state_ > 0 ? "already borrowed" : "already mutably borrowed", where);
        state_ = -1;
        return Exclusive(this);
    }

private:
    mutable T value_{};
    // > 0: that many shared borrows; -1: one exclusive borrow; 0: free.
    mutable std::int32_t state_ = 0;
};

template <class T>
class Cell {
public:
    Cell() = default;
    explicit Cell(T value) : value_(std::move(value)) {}
    [[nodiscard]] T get() const { return value_; }
    void set(T value) const { value_ = std::move(value); }

private:
    mutable T value_{};
};

}  // namespace korvex
