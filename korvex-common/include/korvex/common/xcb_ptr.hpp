#pragma once
// RAII for libxcb: replies and errors are malloc'd and freed with free(); the connection is
// closed with xcb_disconnect.

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace korvex {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

// A reply or error owned by the caller.
template <class T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const noexcept { xcb_disconnect(c); }
};

using XcbConnectionPtr = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

}  // namespace korvex
