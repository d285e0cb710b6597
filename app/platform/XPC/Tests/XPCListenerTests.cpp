// Listeners: the private folder, the socket left behind by an earlier run, and
// the delegate's say before anything is read.
#include "XPC.h"

#include "EchoInterface.h"
#include "TestSupport.h"
#include "XPCTestSupport.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::Awaited;
using testing::TemporaryFolder;

// Points XDG_RUNTIME_DIR at a fresh private folder for the test.
class RuntimeFolder {
public:
    // Keeps any previous value so the destructor can restore it; the last setenv argument, 1,
    // overwrites an existing value.
    RuntimeFolder() {
        if (const char* previous = std::getenv("XDG_RUNTIME_DIR")) previous_ = previous;
        ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
    }
    // Restores or removes the variable so later tests see the environment as it was.
    ~RuntimeFolder() {
        if (previous_) {
            ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    fs::path path() const { return folder_.path(); }

private:
    TemporaryFolder folder_;
    std::optional<std::string> previous_;
};

// Accepts or refuses every connection and keeps what it saw.
class RecordingDelegate final : public XPCListenerDelegate {
public:
    explicit RecordingDelegate(bool accept) : accept_(accept) {}

    // Records the peer's credentials before deciding, so refused connections are seen too; an
    // accepted connection is set up and resumed before true is returned.
    bool shouldAcceptNewConnection(XPCListener&, const std::shared_ptr<XPCConnection>& connection) override {
        credentials.set(connection->peerCredentials());
        if (!accept_) return false;
        connection->setExportedInterface(testing::echoInterface());
        connection->setExportedObject(std::make_shared<testing::SuffixEcho>(" (served)"));
        connection->resume();
        return true;
    }

    Awaited<std::optional<XPCPeerCredentials>> credentials;

private:
    bool accept_;
};

// Returns the code of the XPCServiceError thrown by resume; if resume succeeds, the test is marked
// failed and socketFailure is returned.
XPCServiceError::Code resumeFailure(XPCListener& listener) {
    try {
        listener.resume();
    } catch (const XPCServiceError& error) {
        return error.code();
    }
    ADD_FAILURE() << "resume did not fail";
    return XPCServiceError::Code::socketFailure;
}

// Opens a client to the service, makes one echo call, waits for its reply and ends the client; a
// call that fails through the error handler gives nullopt.
std::optional<std::string> echoThrough(const std::string& service, const std::string& text) {
    auto connection = XPCConnection::create(service);
    connection->setRemoteObjectInterface(testing::echoInterface());
    connection->resume();
    Awaited<std::optional<std::string>> answer;
    auto proxy = std::dynamic_pointer_cast<testing::EchoServer>(
        connection->remoteObjectProxy([&](const AnyError&) { answer.set(std::nullopt); }));
    proxy->echo(text, [&](std::string reply) { answer.set(reply); });
    auto result = answer.wait();
    connection->invalidate();
    // An empty wait result and a failed call both come back as nullopt.
    return result ? *result : std::nullopt;
}

// A resumed listener of "dev.example.service" whose delegate accepts or refuses all.
std::pair<std::shared_ptr<XPCListener>, std::shared_ptr<RecordingDelegate>> listening(bool accept) {
    auto listener = XPCListener::create("dev.example.service");
    auto delegate = std::make_shared<RecordingDelegate>(accept);
    listener->setDelegate(delegate);
    listener->resume();
    return {listener, delegate};
}

// The socket lies in a tolvane-xpc folder under XDG_RUNTIME_DIR made with mode 0700; the delegate
// receives the connecting process's pid, effective uid and effective gid, which in one process are
// the test's own.
TEST(XPCListener, ServesAcceptedConnectionsAndTellsTheDelegateWhoConnects) {
    RuntimeFolder runtime;
    auto [listener, delegate] = listening(true);

    EXPECT_EQ(listener->socketPath(), runtime.path() / "tolvane-xpc" / "dev.example.service");
    struct stat info {};
    ASSERT_EQ(::stat((runtime.path() / "tolvane-xpc").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_EQ(echoThrough("dev.example.service", "hi"), "hi (served)");
    auto credentials = delegate->credentials.wait();
    ASSERT_TRUE(credentials && *credentials);
    EXPECT_EQ(**credentials, (XPCPeerCredentials{::getpid(), ::geteuid(), ::getegid()}));
}

// A refused connection makes the client's call fail, yet the delegate was still asked, so its
// credentials are set.
TEST(XPCListener, ClosesARefusedConnectionBeforeReadingIt) {
    RuntimeFolder runtime;
    auto [listener, delegate] = listening(false);
    EXPECT_EQ(echoThrough("dev.example.service", "hi"), std::nullopt);
    EXPECT_TRUE(delegate->credentials.wait());
}

TEST(XPCListener, RefusesARuntimeFolderThatIsNotPrivate) {
    {
        RuntimeFolder runtime;
        ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(resumeFailure(*XPCListener::create("dev.example.service")),
                  XPCServiceError::Code::runtimeFolderUnsafe);
    }
    {
        RuntimeFolder runtime;
        fs::create_directory(runtime.path() / "tolvane-xpc");
        // A tolvane-xpc folder that others may read and enter is refused.
        fs::permissions(runtime.path() / "tolvane-xpc", fs::perms(0755));
        EXPECT_EQ(resumeFailure(*XPCListener::create("dev.example.service")),
                  XPCServiceError::Code::runtimeFolderUnsafe);
    }
    {
        RuntimeFolder runtime;
        TemporaryFolder elsewhere;
        fs::permissions(elsewhere.path(), fs::perms(0700));
        // A symlink in its place is refused even when its target is private.
        fs::create_directory_symlink(elsewhere.path(), runtime.path() / "tolvane-xpc");
        EXPECT_EQ(resumeFailure(*XPCListener::create("dev.example.service")),
                  XPCServiceError::Code::runtimeFolderUnsafe);
    }
    {
        RuntimeFolder runtime;
        // Empty names, names starting with a dot and names with a slash are refused, and so is a
        // 200-character name.
        for (const char* name : {"", ".hidden", "a/b"}) {
            EXPECT_EQ(resumeFailure(*XPCListener::create(name)), XPCServiceError::Code::invalidServiceName) << name;
        }
        EXPECT_EQ(resumeFailure(*XPCListener::create(std::string(200, 'n'))),
                  XPCServiceError::Code::invalidServiceName);
    }
}

// A socket file whose socket was closed is removed and listened on again, while one that accepts
// connections is left alone.
TEST(XPCListener, RemovesAStaleSocketButNotOneThatAnswers) {
    RuntimeFolder runtime;
    const fs::path path = xpcSocketPath("dev.example.service");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());

    // A socket file nobody listens on any more: removed, and listened on.
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding creates the socket file; closing without listen leaves the file with nothing behind
    // it.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    {
        // The listener lives only in this scope, so its destruction is what removes the file
        // checked below.
        auto listener = listening(true).first;
        EXPECT_EQ(echoThrough("dev.example.service", "x"), "x (served)");

        // A second listener of the service in the same process finds the first.
        EXPECT_EQ(resumeFailure(*XPCListener::create("dev.example.service")),
                  XPCServiceError::Code::alreadyListening);
    }
    // Gone with its listener.
    EXPECT_FALSE(fs::exists(path));

    // Something that answers on the socket without the listener lock.
    int answering = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(answering, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(answering, 4), 0);
    // An answering socket is reported as alreadyListening, and its file is kept.
    EXPECT_EQ(resumeFailure(*XPCListener::create("dev.example.service")), XPCServiceError::Code::alreadyListening);
    EXPECT_TRUE(fs::exists(path));
    ::close(answering);
}

TEST(XPCListener, AClientFailsWithoutAListener) {
    RuntimeFolder runtime;
    // With no listener the client's call fails through its error handler and gives nullopt.
    EXPECT_EQ(echoThrough("dev.example.nobody", "x"), std::nullopt);
}

}  // namespace
}  // namespace tolvane
