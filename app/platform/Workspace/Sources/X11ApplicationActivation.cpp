/*
 * Watches an X server for changes of the active window on a thread of its own and turns each
 * change into deactivate and activate notifications posted to the activation's center. `create`
 * connects to the display, finds the root of the named screen, interns the two atoms and
 * subscribes to property changes on that root. It then takes a first reading and starts the
 * thread, and any failure along the way logs once and returns an idle activation. The watching
 * thread and callers of `frontmostApplication` share the watcher's active window and application
 * under its mutex. The eventfd is how the destructor wakes the thread out of `poll`.
 */
#include "X11ApplicationActivation.h"

#include "Bundles.h"
#include "SystemLog.h"
#include "internal/ProcessApplication.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tolvane {

namespace {

void logActivation(std::string_view text) {
    // The channel is built once, on first use, and every message goes out at error level in the
    // "Workspace" category.
    static const LogChannel channel(Bundle::main().bundleIdentifier().value_or("dev.quorin.tolvane"), "Workspace");
    channel.write(LogEntryType::error, text);
}

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
    // Passing 0 for only_if_exists asks the server to create the atom if it is absent, so a
    // missing window manager still yields an atom; only a failed request yields XCB_ATOM_NONE,
    // which `create` treats as unable to watch.
    auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// The one 32-bit value of a property of the given type; none when the window
// is gone, the property is missing or is of another shape.
std::optional<std::uint32_t> cardinalProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                              xcb_atom_t type) {
    // Asks for at most one 32-bit unit from offset 0 without deleting the property, which is all
    // that one window id or one PID needs.
    auto cookie = xcb_get_property(connection, 0, window, property, type, 0, 1);
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, &error);
    std::free(error);
    if (!reply) return std::nullopt;
    std::optional<std::uint32_t> value;
    // A property of another type comes back with its own type and no data, so checking type,
    // format and at least four bytes keeps the dereference within the reply.
    if (reply->type == type && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return value;
}

}  // namespace

// `create` fills the connection, root, atoms and eventfd before the thread starts, and after that
// they are only read; `watching` is atomic so `isWatching` can read it without the mutex.
struct X11ApplicationActivation::Watcher {
    std::string displayName;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t activeWindowAtom = XCB_ATOM_NONE;
    xcb_atom_t processAtom = XCB_ATOM_NONE;
    int wake = -1;
    std::atomic<bool> watching{false};
    std::thread thread;

    // Touched by the watching thread (and by `create` before it starts);
    // read by others under the mutex.
    mutable std::mutex mutex;
    xcb_window_t activeWindow = XCB_WINDOW_NONE;
    std::optional<RunningApplication> activeApplication;

    // Writing to the eventfd makes `poll` report the second descriptor, `watch` returns, and the
    // join completes; closing and disconnecting only after the join means the thread never polls a
    // closed descriptor.
    ~Watcher() {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wake, &one, sizeof one);
            thread.join();
        }
        if (wake >= 0) ::close(wake);
        if (connection) xcb_disconnect(connection);
    }

    xcb_window_t readActiveWindow() const {
        return cardinalProperty(connection, root, activeWindowAtom, XCB_ATOM_WINDOW).value_or(XCB_WINDOW_NONE);
    }

    std::optional<RunningApplication> applicationOfWindow(xcb_window_t window) const {
        if (window == XCB_WINDOW_NONE) return std::nullopt;
        auto pid = cardinalProperty(connection, window, processAtom, XCB_ATOM_CARDINAL);
        // Zero and values above the largest positive 32-bit signed number are refused, so the cast
        // to pid_t never produces zero or a negative process identifier.
        if (!pid || *pid == 0 || *pid > 0x7fffffffu) return std::nullopt;
        return runningApplicationOfProcess(static_cast<pid_t>(*pid));
    }

    // The server round trips and the process lookup run without the mutex; it is held only to
    // compare with and replace the shared pair. Setting the same window again returns at the
    // comparison and posts nothing.
    void activeWindowChanged(WorkspaceNotificationCenter& center) {
        const xcb_window_t window = readActiveWindow();
        std::optional<RunningApplication> previous;
        {
            std::lock_guard lock(mutex);
            if (window == activeWindow) return;
            previous = activeApplication;
        }
        auto application = applicationOfWindow(window);
        {
            std::lock_guard lock(mutex);
            activeWindow = window;
            activeApplication = application;
        }
        // A second window of the same process keeps the same identifier, so only did-activate
        // repeats: going from one editor window to another posts "activate" alone, while going to
        // another application's window posts "deactivate" and then "activate".
        if (previous && (!application || application->processIdentifier != previous->processIdentifier)) {
            center.post({WorkspaceNotification::Name::didDeactivateApplication, std::move(previous)});
        }
        if (application) center.post({WorkspaceNotification::Name::didActivateApplication, std::move(application)});
    }

    // Ends either by returning when the eventfd fires, leaving the state for the destructor, or by
    // breaking out when the connection fails, which clears the state and logs.
    void watch(WorkspaceNotificationCenter& center) {
        pollfd watched[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            // Replies read while handling a change may have queued events
            // that the socket no longer shows: take those first.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                // The high bit of response_type marks events sent by another client, so it is
                // masked off and those property changes count as well.
                const auto type = event->response_type & 0x7f;
                if (type == XCB_PROPERTY_NOTIFY) {
                    const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                    if (change->window == root && change->atom == activeWindowAtom) activeWindowChanged(center);
                }
                std::free(event);
            }
            if (xcb_connection_has_error(connection)) break;
            // An interrupted `poll` goes round the loop again; any other error ends the watch.
            if (::poll(watched, 2, -1) < 0 && errno != EINTR) break;
            if (watched[1].revents) return;  // asked to stop
            if (watched[0].revents & (POLLERR | POLLNVAL)) break;
        }
        // `watching` goes false and the frontmost application goes to none before the log line, so
        // anyone who sees the message also sees both.
        watching = false;
        {
            std::lock_guard lock(mutex);
            activeWindow = XCB_WINDOW_NONE;
            activeApplication.reset();
        }
        logActivation(fmt::format("The X display {} went away: application activation is no longer watched",
                                  displayName));
    }
};

// The private Token keeps construction to `create`; the watcher is always allocated, even for an
// idle activation, so `frontmostApplication` and `isWatching` can always use it.
X11ApplicationActivation::X11ApplicationActivation(Token, MainQueue& queue)
    : center_(queue), watcher_(std::make_unique<Watcher>()) {}

X11ApplicationActivation::~X11ApplicationActivation() = default;

std::shared_ptr<X11ApplicationActivation> X11ApplicationActivation::create(std::optional<std::string> display,
                                                                           MainQueue& queue) {
    auto activation = std::make_shared<X11ApplicationActivation>(Token{}, queue);
    Watcher& watcher = *activation->watcher_;
    if (!display) {
        const char* variable = std::getenv("DISPLAY");
        // An empty DISPLAY counts as unset.
        if (variable && *variable) display = variable;
    }
    if (!display) {
        logActivation("No X display is set (DISPLAY): application activation is not watched");
        return activation;
    }
    watcher.displayName = *display;

    int screenNumber = 0;
    // `xcb_connect` writes the screen that the display name selects into `screenNumber`, for
    // example 1 for ":0.1".
    xcb_connection_t* connection = xcb_connect(display->c_str(), &screenNumber);
    // xcb_connect never returns null; a failed connection reports an error.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        logActivation(fmt::format("Could not connect to the X display {}: application activation is not watched",
                                  *display));
        return activation;
    }
    watcher.connection = connection;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps through the roots to that screen; if the server has fewer screens, `rem` reaches 0 and
    // the activation stays idle.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        logActivation(fmt::format("The X display {} has no screen {}: application activation is not watched",
                                  *display, screenNumber));
        return activation;
    }
    watcher.root = screens.data->root;
    watcher.activeWindowAtom = internAtom(connection, "_NET_ACTIVE_WINDOW");
    watcher.processAtom = internAtom(connection, "_NET_WM_PID");
    // The checked request reports a refused subscription here, before the thread starts, rather
    // than as an event later.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_change_window_attributes_checked(connection, watcher.root,
                                                                           XCB_CW_EVENT_MASK, &events));
    // The eventfd is made even when an earlier step failed; the destructor closes it either way.
    watcher.wake = ::eventfd(0, EFD_CLOEXEC);
    if (error || watcher.activeWindowAtom == XCB_ATOM_NONE || watcher.processAtom == XCB_ATOM_NONE ||
        watcher.wake < 0) {
        std::free(error);
        logActivation(fmt::format("Could not watch the X display {}: application activation is not watched",
                                  *display));
        return activation;
    }

    // This first reading runs before the thread exists, so it needs no lock.
    watcher.activeWindow = watcher.readActiveWindow();
    watcher.activeApplication = watcher.applicationOfWindow(watcher.activeWindow);
    watcher.watching = true;
    // The thread reaches the watcher and the center through the activation,
    // whose destructor stops it first.
    watcher.thread = std::thread([&watcher, center = &activation->center_] { watcher.watch(*center); });
    return activation;
}

std::optional<RunningApplication> X11ApplicationActivation::frontmostApplication() const {
    // Copies the application under the lock, so the caller keeps its copy even if the thread
    // replaces it a moment later.
    std::lock_guard lock(watcher_->mutex);
    return watcher_->activeApplication;
}

bool X11ApplicationActivation::isWatching() const { return watcher_->watching; }

}  // namespace tolvane
