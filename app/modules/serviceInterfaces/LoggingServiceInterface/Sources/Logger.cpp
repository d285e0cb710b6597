#include "Logger.h"

#include "Bundles.h"
#include "TransientLogger.h"

#include <atomic>

namespace tolvane {

std::string Logger::Entry::text() const {
    std::string text;
    appendText(text);
    return text;
}

void Logger::Entry::appendText(std::string& out) const {
    const std::string_view said = message.value_or("");
    const auto append = [&](std::string_view tag, std::string_view rest) {
        out += tag;
        out += rest;
    };
    switch (kind) {
    case Kind::trace: return append("[Trace] ", said);
    case Kind::debug: return append("[Debug] ", said);
    case Kind::info: return append("[Info] ", said);
    case Kind::log: return append("[Log] ", said);
    case Kind::notice: return append("[Notice] ", said);
    case Kind::event: return append("[Event] ", event ? event->string() : "");
    case Kind::error: break;
    }
    out += "[Error] ";
    if (!error) {
        out += said;
        return;
    }
    if (message) {
        out += *message;
        out += ": ";
    }
    out += error->localizedDescription();
    if (std::string debug = error->debugDescription(); !debug.empty()) {
        out += "\n\ndebugDescription: ";
        out += debug;
    }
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
