#pragma once
// A private Xvfb for one test binary or one test: started with -displayfd so that parallel tests
// never collide on a display number, listening on the local socket only, stopped by its PID.
// It keeps one connection open for its whole life, since an Xvfb resets itself each time its last
// client disconnects, which makes every later connection slow.

#include <string>
#include <vector>

#include <sys/types.h>
#include <xcb/xcb.h>

namespace korvex::testing {

struct XvfbOptions {
    int width = 1280;
    int height = 1024;
    int depth = 24;
    std::vector<std::string> extra_args;  // for instance {"-extension", "RENDER"}
};

class XvfbServer {
public:
    explicit XvfbServer(const XvfbOptions& options = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N"
    [[nodiscard]] const std::string& display() const { return display_; }
    [[nodiscard]] int number() const { return number_; }
    [[nodiscard]] pid_t pid() const { return pid_; }
    // The fixture's own connection, open for the server's whole life.
    [[nodiscard]] xcb_connection_t* keeper() const { return keeper_; }

    // Points DISPLAY at this server (the previous value is restored by the destructor).
    void use();
    // Kills the server now (SIGKILL) and reaps it, as a crash would end it.
    void kill_now();

private:
    std::string display_;
    int number_ = -1;
    pid_t pid_ = -1;
    xcb_connection_t* keeper_ = nullptr;
    bool had_display_ = false;
    std::string old_display_;
    bool display_set_ = false;
};

// A display number on which nothing listens (no socket, no lock file).
[[nodiscard]] int unused_display_number();

}  // namespace korvex::testing
