/*
 * Checks that an ExecuteExtensionRequestEvent delivered as a plain AppEvent keeps its command, id
 * and completion. It also checks that the completion hands either an encodable answer or an error
 * to whoever waits on another thread. Promises play the waiting side: each completion fulfils one,
 * and the test blocks on its future.
 */
#include "AppFoundation.h"
#include "ExtensionEventsInterface.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tolvane {
namespace {

struct Answer {
    std::string text;
    std::vector<int> numbers;
    void encode(Encoder& encoder) const {
        auto members = encoder.container();
        members.encode("text", text);
        members.encode("numbers", numbers);
    }
};

TEST(ExecuteExtensionRequestEvent, ItsCompletionCarriesAnEncodableAnswerOrAnErrorAcrossThreads) {
    std::promise<Result<AnyEncodable>> answered;
    auto event = std::make_shared<const ExecuteExtensionRequestEvent>(
        "executeUserDefinedShortcut", "request-1", utf8Data(R"({"shortcutId":"s"})"),
        [&](Result<AnyEncodable> outcome) { answered.set_value(std::move(outcome)); });
    // Upcast so the handler has to recover the concrete type, as from any delivered AppEvent.
    std::shared_ptr<const AppEvent> delivered = event;

    // A handler answers from a thread of its own.
    std::jthread handler([delivered] {
        auto request = std::dynamic_pointer_cast<const ExecuteExtensionRequestEvent>(delivered);
        ASSERT_TRUE(request);
        Answer answer{request->command + "/" + request->id, {1, 2}};
        request->completion(AnyEncodable(std::move(answer)));
    });
    Result<AnyEncodable> outcome = answered.get_future().get();
    ASSERT_TRUE(outcome.has_value());
    // The encoder writes "/" as "\/", and writes members in the order Answer::encode gives them.
    EXPECT_EQ(JSONEncoder().encode(*outcome), R"({"text":"executeUserDefinedShortcut\/request-1","numbers":[1,2]})");
    EXPECT_EQ(JSONEncoder().encode(AnyEncodable(EmptyResponse{})), "{}");

    AnyError failure = AppError("no such shortcut");
    std::promise<Result<AnyEncodable>> failed;
    ExecuteExtensionRequestEvent("c", "i", {}, [&](Result<AnyEncodable> o) { failed.set_value(std::move(o)); })
        .completion(std::unexpected(failure));
    Result<AnyEncodable> error = failed.get_future().get();
    ASSERT_FALSE(error.has_value());
    // The error comes out equal to the one passed to the completion.
    EXPECT_EQ(error.error(), failure) << "the very same error";
}

}  // namespace
}  // namespace tolvane
