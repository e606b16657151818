#pragma once
// A private Xvfb for one test binary or one test: started with -displayfd so that parallel tests
// never collide on a display number, listening on the local socket only, stopped by its PID.
// It keeps one connection open for its whole life, since an Xvfb resets itself each time its last
// client disconnects, which makes every later connection slow.

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>
#include <xcb/xcb.h>

#include "display_reservation.hpp"

namespace korvex::testing {

struct XvfbOptions {
    int width = 1280;
    int height = 1024;
    int depth = 24;
    std::vector<std::string> extra_args;  // for instance {"-extension", "RENDER"}
};

class XvfbServer {
public:
    // Throws std::runtime_error when the server cannot be started or does not answer; a server
    // that was started is stopped again before the exception leaves.
    explicit XvfbServer(const XvfbOptions& options = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N"
    [[nodiscard]] const std::string& display() const { return display_; }
    [[nodiscard]] int number() const { return number_; }
    [[nodiscard]] pid_t pid() const { return process_.pid; }
    // The fixture's own connection, open for the server's whole life.
    [[nodiscard]] xcb_connection_t* keeper() const { return keeper_.get(); }

    // Points DISPLAY at this server (the previous value is restored by the destructor).
    void use();
    // Kills the server now (SIGKILL) and reaps it, as a crash would end it.
    void kill_now();

private:
    // The started server: stopped (SIGTERM, then SIGKILL if it lingers) and reaped when it goes,
    // by the process that started it only, so that a forked death test leaves it alone.
    struct Process {
        pid_t pid = -1;
        pid_t owner = -1;
        Process() = default;
        Process(const Process&) = delete;
        Process& operator=(const Process&) = delete;
        ~Process();
        // Reaps the server when it has ended; true then.
        bool reaped_if_ended();
    };
    struct Disconnect {
        void operator()(xcb_connection_t* c) const noexcept { xcb_disconnect(c); }
    };

    // Declared in this order so that the connection closes before the server stops.
    Process process_;
    std::unique_ptr<xcb_connection_t, Disconnect> keeper_;
    std::string display_;
    int number_ = -1;
    bool had_display_ = false;
    std::string old_display_;
    bool display_set_ = false;
};

// A display number on which nothing listens (no socket, no lock file), reserved (see
// DisplayReservation) for the rest of the process's life. A test that uses the number for a while
// and then lets it go takes a reserve_display() value instead.
[[nodiscard]] int unused_display_number();

}  // namespace korvex::testing
