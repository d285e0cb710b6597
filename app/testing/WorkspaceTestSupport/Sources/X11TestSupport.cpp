/*
 * Starts Xvfb as a TestProcess and reads the display number it writes to standard output. The
 * client connects with xcb and interns the two atoms it uses. It then makes and destroys windows
 * and sets properties on them. Every request ends with a round trip, so the server has applied the
 * change before the method returns and other connections can observe it. Connection keeps the xcb
 * types out of the header.
 */
#include "X11TestSupport.h"

#include <signal.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tolvane::testing {

XvfbServer::XvfbServer() {
    // -displayfd picks a free display and writes its number to our pipe.
    process_ = std::make_unique<TestProcess>(
        "/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"});
    // The number arrives on standard output because of "-displayfd 1". If the output ends or 30
    // seconds pass first, the wait returns none and the constructor throws.
    auto number = process_->waitForOutputLine([](const std::string& line) { return !line.empty(); });
    if (!number) throw std::runtime_error("Xvfb did not start");
    // A line "99" gives the display ":99".
    display_ = ":" + *number;
}

XvfbServer::~XvfbServer() { stop(); }

// Resetting process_ makes repeated calls, including the destructor's, do nothing. If Xvfb
// outlives the 20-second wait, destroying the TestProcess kills and reaps it.
void XvfbServer::stop() {
    if (!process_) return;
    process_->sendSignal(SIGTERM);
    process_->waitForExit();
    process_.reset();
}

struct X11TestClient::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t activeWindow = 0;
    xcb_atom_t processIdentifier = 0;

    // With only_if_exists 0 the server creates the atom if needed. xcb replies are malloc'd and
    // freed by the caller.
    xcb_atom_t atom(const char* name) {
        auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        auto* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        if (!reply) throw std::runtime_error("xcb_intern_atom failed");
        xcb_atom_t result = reply->atom;
        std::free(reply);
        return result;
    }
    // A round trip: the server has handled everything sent before.
    void sync() { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }
};

X11TestClient::X11TestClient(const std::string& display) : connection_(std::make_unique<Connection>()) {
    int screenNumber = 0;
    connection_->connection = xcb_connect(display.c_str(), &screenNumber);
    // xcb_connect returns a connection object even on failure, and that object must still be
    // disconnected.
    if (xcb_connection_has_error(connection_->connection)) {
        xcb_disconnect(connection_->connection);
        throw std::runtime_error("cannot connect to " + display);
    }
    connection_->root = xcb_setup_roots_iterator(xcb_get_setup(connection_->connection)).data->root;
    connection_->activeWindow = connection_->atom("_NET_ACTIVE_WINDOW");
    connection_->processIdentifier = connection_->atom("_NET_WM_PID");
}

X11TestClient::~X11TestClient() { xcb_disconnect(connection_->connection); }

X11TestClient::Window X11TestClient::createWindow(std::optional<pid_t> pid) {
    xcb_connection_t* c = connection_->connection;
    xcb_window_t window = xcb_generate_id(c);
    // A 10 by 10 window at the root's origin, with no border and no attributes; it is never
    // mapped.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, connection_->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (pid) {
        // Written as one 32-bit CARDINAL, the format _NET_WM_PID uses.
        const std::uint32_t value = static_cast<std::uint32_t>(*pid);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, connection_->processIdentifier, XCB_ATOM_CARDINAL, 32,
                            1, &value);
    }
    connection_->sync();
    return window;
}

void X11TestClient::destroyWindow(Window window) {
    xcb_destroy_window(connection_->connection, window);
    connection_->sync();
}

void X11TestClient::setActiveWindow(Window window) {
    xcb_change_property(connection_->connection, XCB_PROP_MODE_REPLACE, connection_->root,
                        connection_->activeWindow, XCB_ATOM_WINDOW, 32, 1, &window);
    connection_->sync();
}

}  // namespace tolvane::testing
