/*
 * Runs the launcher process. AppLauncher::start builds the activity monitor, the XPC service, its
 * delegate and the listener, resumes the listener and starts monitoring. It hands all of them to
 * an AppDelegate held by the singleton Application, then runs the main queue. Termination signals
 * blocked earlier are collected by a detached thread and become a terminate posted to the main
 * queue; terminate notifies the delegate and calls _exit(0).
 */
#include "LauncherStartup.h"

#include "AppFoundation.h"
#include "Dispatch.h"
#include "LoggingServiceInterface.h"

#include <signal.h>
#include <unistd.h>

#include <thread>

namespace tolvane {

namespace {

// One set serves both blocking and waiting, so the two always match.
sigset_t terminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

}  // namespace

void AppDelegate::applicationDidFinishLaunching() { defaultLogger()->log("Application did finish launching"); }

void AppDelegate::applicationWillTerminate() { defaultLogger()->log("Application will terminate"); }

Application& Application::shared() {
    // Never deleted; it lives until the process exits.
    static auto* application = new Application();
    return *application;
}

void Application::takeOverTerminationSignals() {
    // The mask applies to the calling thread and is inherited by threads started later, which is
    // why this call must precede them.
    const sigset_t signals = terminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void Application::setDelegate(std::shared_ptr<AppDelegate> delegate) { delegate_ = std::move(delegate); }

void Application::run() {
    // Posted rather than called, so the delegate hears of the launch only once the loop is
    // running.
    MainQueue::main().post([this] {
        if (delegate_) delegate_->applicationDidFinishLaunching();
    });
    // The blocked termination signals arrive here and become a quit on the loop.
    std::thread([this] {
        const sigset_t signals = terminationSignals();
        int signal = 0;
        // sigwait returns nonzero on error, and the loop retries until a signal is taken.
        while (::sigwait(&signals, &signal) != 0) {
        }
        // The post moves terminate onto the main thread, where the delegate callbacks run.
        MainQueue::main().post([this] { terminate(); });
    }).detach();
    MainQueue::main().run();
}

void Application::terminate() {
    // The exit status is 0 whichever signal arrived.
    if (delegate_) delegate_->applicationWillTerminate();
    // Other threads still run: no static destructors under them.
    ::_exit(0);
}

void AppLauncher::start() {
    auto logger = defaultLogger();
    logger->log("Starting AppLauncher process with version " + appLauncherVersion(Bundle::main()));
    const std::string serviceName = appLauncherBundleId(Bundle::main());
    auto userDefaults = scope.sharedUserDefaults();

    auto monitor = XcodeActivityMonitor::create(userDefaults, X11ApplicationActivation::create());
    auto service = AppLauncherXPCService::create();
    auto delegate = std::make_shared<AppDelegate>();
    auto serviceDelegate = std::make_shared<ServiceDelegate>(service);

    logger->log("Creating XPC listener for mach service: " + serviceName);
    auto listener = XPCListener::create(serviceName);
    listener->setDelegate(serviceDelegate);
    // A listen failure is logged and rethrown, so the monitor never starts and the loop never
    // runs.
    try {
        listener->resume();
    } catch (const XPCServiceError& error) {
        logger->error("Could not listen for XPC connections", AnyError(error));
        throw;
    }
    logger->log("XPC listener resumed and ready for connections");

    monitor->startMonitoring();

    // The moves keep every object alive past this frame; the application holds the delegate until
    // exit.
    delegate->xcodeMonitor = std::move(monitor);
    delegate->xpcService = std::move(service);
    delegate->serviceDelegate = std::move(serviceDelegate);
    delegate->listener = std::move(listener);
    Application::shared().setDelegate(std::move(delegate));

    logger->log("AppLauncher fully initialized and running");
    Application::shared().run();
}

}  // namespace tolvane
