#include "Logger.h"

#include "Bundles.h"
#include "TransientLogger.h"

#include <fmt/format.h>

#include <atomic>

namespace tolvane {

std::string Logger::Entry::text() const {
    const std::string_view said = message.value_or("");
    switch (kind) {
    case Kind::trace: return fmt::format("[Trace] {}", said);
    case Kind::debug: return fmt::format("[Debug] {}", said);
    case Kind::info: return fmt::format("[Info] {}", said);
    case Kind::log: return fmt::format("[Log] {}", said);
    case Kind::notice: return fmt::format("[Notice] {}", said);
    case Kind::event: return fmt::format("[Event] {}", event ? event->string() : "");
    case Kind::error: break;
    }
    if (!error) return fmt::format("[Error] {}", said);
    std::string text = "[Error] ";
    if (message) text += fmt::format("{}: ", *message);
    text += error->localizedDescription();
    if (std::string debug = error->debugDescription(); !debug.empty()) {
        text += "\n\ndebugDescription: ";
        text += debug;
    }
    return text;
}

namespace {

// The process-wide logger is an atomic pointer to an immutable holder. A
// reader loads the pointer and copies the shared pointer out of the holder; an
// assignment publishes a new holder. Holders are never freed (each keeps the
// one it replaced), so a reader that loaded an old holder can still copy from
// it. Programs assign once, so this keeps one extra logger alive.
//
// Not std::atomic<std::shared_ptr>: libstdc++ 12 releases its internal lock
// with relaxed order after a load, which is a data race with the next
// exchange by the memory model, and ThreadSanitizer reports it.
struct LoggerHolder {
    std::shared_ptr<Logger> logger;
    const LoggerHolder* replaced = nullptr;
};

std::atomic<const LoggerHolder*>& defaultLoggerSlot() {
    static std::atomic<const LoggerHolder*> slot{[] {
        std::string subsystem = Bundle::main().bundleIdentifier().value_or("UnknownApp");
        return new LoggerHolder{std::make_shared<TransientLogger>(std::move(subsystem), "tolvane")};
    }()};
    return slot;
}

}  // namespace

std::shared_ptr<Logger> defaultLogger() { return defaultLoggerSlot().load(std::memory_order_acquire)->logger; }

void setDefaultLogger(std::shared_ptr<Logger> logger) {
    auto& slot = defaultLoggerSlot();
    auto* holder = new LoggerHolder{std::move(logger), slot.load(std::memory_order_relaxed)};
    while (!slot.compare_exchange_weak(holder->replaced, holder, std::memory_order_acq_rel,
                                       std::memory_order_relaxed)) {
    }
}

}  // namespace tolvane
