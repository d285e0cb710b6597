#pragma once
// An X server for tests (Xvfb, started and stopped by the test) and a client
// that plays the window manager: it makes windows, with or without
// `_NET_WM_PID`, and sets the root window's `_NET_ACTIVE_WINDOW`.
#include "TestProcess.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tolvane::testing {

class XvfbServer {
public:
    // Starts Xvfb on a free display. Throws std::runtime_error when it does
    // not come up.
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":<n>".
    const std::string& display() const { return display_; }
    // Ends the server now.
    void stop();

private:
    std::unique_ptr<TestProcess> process_;
    std::string display_;
};

class X11TestClient {
public:
    using Window = std::uint32_t;

    explicit X11TestClient(const std::string& display);
    ~X11TestClient();
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    // A window whose `_NET_WM_PID` is `pid`, or without one.
    Window createWindow(std::optional<pid_t> pid);
    void destroyWindow(Window window);
    // Sets `_NET_ACTIVE_WINDOW` on the root window (0 is None) and waits
    // until the server has done it.
    void setActiveWindow(Window window);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace tolvane::testing
