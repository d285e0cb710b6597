/*
 * Runs highlight.js inside JavaScriptCore and turns its HTML output into attributed text. A
 * ContextPool hands out Contexts, each a separate global context with the rewrite script,
 * highlight.js and a small wrapper function loaded, creating up to maximumContexts and making
 * further callers wait until one is given back. Before each script, arm() sets the stop token and
 * deadline that the engine's watchdog callback shouldTerminate polls every watchdogInterval
 * seconds; fail() then turns a failed script into CancellationError or HighlightError from those
 * flags. highlight() trims the text to its core, passes it in as UTF-16, and reads the returned
 * markup against that source using the colour set's stylesheet.
 */
#include "JavaScriptHighlighter.h"

#include "internal/EmbeddedAssets.h"
#include "internal/Markup.h"
#include "internal/Stylesheet.h"
#include "internal/Utf16.h"

#include <JavaScriptCore/JavaScript.h>

#include <condition_variable>
#include <mutex>
#include <optional>

extern "C" {
// Exported by JavaScriptCore without a public header: a watchdog that asks the
// callback, each time the limit passes while a script runs, whether to stop it.
typedef bool (*JSShouldTerminateCallback)(JSContextRef context, void* data);
void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit, JSShouldTerminateCallback callback,
                                         void* data);
}

namespace tolvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view version = "11.12.0";
// How often a running script checks for a stop or the time limit.
constexpr double watchdogInterval = 0.05;

constexpr std::string_view highlightFunction =
    "(function (code, language) {"
    "  return hljs.highlight(code, { language: language, ignoreIllegals: true }).value;"
    "})";

// Owns one JSStringRef and releases it on scope exit; copying is deleted so the release happens
// once.
struct JSStringHolder {
    JSStringRef string;
    explicit JSStringHolder(JSStringRef string) : string(string) {}
    ~JSStringHolder() { JSStringRelease(string); }
    JSStringHolder(const JSStringHolder&) = delete;
    JSStringHolder& operator=(const JSStringHolder&) = delete;
};

std::string toUTF8(JSStringRef string) {
    // Sized to the worst-case UTF-8 length; the written count includes the terminating NUL, which
    // the resize drops, and a count of zero leaves an empty string.
    std::string text(JSStringGetMaximumUTF8CStringSize(string), '\0');
    const std::size_t written = JSStringGetUTF8CString(string, text.data(), text.size());
    text.resize(written > 0 ? written - 1 : 0);
    return text;
}

std::string describe(JSContextRef context, JSValueRef value) {
    // Falls back to fixed wording when there is no value or it cannot be turned into a string.
    if (!value) return "an unknown error";
    JSStringHolder text(JSValueToStringCopy(context, value, nullptr));
    return text.string ? toUTF8(text.string) : "an error without a description";
}

// One virtual machine with highlight.js loaded; used by one thread at a time.
struct Context {
    JSGlobalContextRef context = nullptr;
    JSObjectRef highlight = nullptr;

    // Read by the watchdog.
    std::mutex guard;
    // These fields are shared with shouldTerminate and are read and written only under guard.
    std::stop_token stop;
    Clock::time_point deadline;
    bool stopped = false;
    bool timedOut = false;

    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() {
        if (!context) return;
        if (highlight) JSValueUnprotect(context, highlight);
        JSGlobalContextRelease(context);
    }

    // Must run before each script: it clears both flags so a stop or timeout from an earlier run
    // does not mark the new one.
    void arm(std::stop_token token, std::chrono::milliseconds limit) {
        std::lock_guard lock(guard);
        stop = std::move(token);
        deadline = Clock::now() + limit;
        stopped = timedOut = false;
    }

    // Recomputes both flags on every check, so fail() sees what the last check found; returning
    // true asks the engine to end the script.
    static bool shouldTerminate(JSContextRef, void* data) {
        auto* self = static_cast<Context*>(data);
        std::lock_guard lock(self->guard);
        self->timedOut = Clock::now() >= self->deadline;
        self->stopped = self->stop.stop_requested();
        return self->timedOut || self->stopped;
    }

    // Throws CancellationError or HighlightError for a script that ended
    // with `exception`.
    [[noreturn]] void fail(JSValueRef exception, std::string_view doing) {
        // Cancellation takes precedence over a timeout, and a timeout over the script's own
        // exception.
        bool cancelled = false, timedOut = false;
        {
            std::lock_guard lock(guard);
            cancelled = stopped;
            timedOut = this->timedOut;
        }
        if (cancelled) throw CancellationError();
        if (timedOut) throw HighlightError("The highlighter took too long " + std::string(doing) + ".");
        throw HighlightError("The highlighter failed " + std::string(doing) + ": " + describe(context, exception));
    }

    JSValueRef evaluate(std::string_view nulTerminatedScript, std::string_view doing) {
        // data() is read as a C string, so the view must have a NUL just past its end; that is why
        // makeContext copies highlightFunction into a std::string first.
        JSStringHolder script(JSStringCreateWithUTF8CString(nulTerminatedScript.data()));
        JSValueRef exception = nullptr;
        JSValueRef result = JSEvaluateScript(context, script.string, nullptr, nullptr, 1, &exception);
        // A null result counts as failure even without an exception; fail() never returns.
        if (exception || !result) fail(exception, doing);
        return result;
    }
};

std::unique_ptr<Context> makeContext(std::chrono::milliseconds limit) {
    // Heap-allocated so the address handed to the watchdog stays valid while the unique_ptr moves
    // between the pool and leases.
    auto made = std::make_unique<Context>();
    // Its own group: a virtual machine of its own, so contexts run in parallel.
    made->context = JSGlobalContextCreate(nullptr);
    if (!made->context) throw HighlightError("The highlighter's JavaScript engine could not start.");
    JSContextGroupSetExecutionTimeLimit(JSContextGetGroup(made->context), watchdogInterval, &Context::shouldTerminate,
                                        made.get());
    // An empty stop token: loading cannot be cancelled, only time out.
    made->arm({}, limit);
    // Before highlight.js, whose patterns it hands the regular-expression JIT.
    made->evaluate(highlighting::regExpRewriteScript(), "loading highlight.js");
    made->evaluate(highlighting::highlightJSScript(), "loading highlight.js");
    const std::string function(highlightFunction);
    JSValueRef value = made->evaluate(function, "loading highlight.js");
    if (!JSValueIsObject(made->context, value)) throw HighlightError("highlight.js did not load.");
    made->highlight = JSValueToObject(made->context, value, nullptr);
    // Keeps the wrapper function alive across garbage collections between calls; the destructor
    // unprotects it.
    JSValueProtect(made->context, made->highlight);
    return made;
}

}  // namespace

class JavaScriptHighlighter::ContextPool {
public:
    explicit ContextPool(Options options) : options_(options) {
        // With zero, acquire() could never create a context and would wait forever.
        if (options_.maximumContexts == 0) options_.maximumContexts = 1;
    }

    const Options& options() const { return options_; }

    // A context of its own for the caller; returned by `Lease`.
    class Lease {
    public:
        Lease(ContextPool& pool, std::unique_ptr<Context> context) : pool_(pool), context_(std::move(context)) {}
        // After discard() this hands back null, which lowers the count so acquire() may build a
        // replacement.
        ~Lease() { pool_.giveBack(std::move(context_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Context& operator*() const { return *context_; }
        Context* operator->() const { return context_.get(); }
        // A context whose script was stopped is not trusted again.
        void discard() { context_.reset(); }

    private:
        ContextPool& pool_;
        std::unique_ptr<Context> context_;
    };

    // Reuses an idle context first; otherwise counts a new one before unlocking, so concurrent
    // callers cannot exceed the limit, and builds it outside the lock; otherwise waits. A failed
    // build undoes its count through giveBack(nullptr). With maximumContexts 2 and both leased, a
    // third caller waits until one returns, or throws CancellationError once its stop is
    // requested.
    Lease acquire(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!idle_.empty()) {
                auto context = std::move(idle_.back());
                idle_.pop_back();
                return Lease(*this, std::move(context));
            }
            if (count_ < options_.maximumContexts) {
                ++count_;
                lock.unlock();
                try {
                    return Lease(*this, makeContext(options_.timeLimit));
                } catch (...) {
                    giveBack(nullptr);
                    throw;
                }
            }
            if (!available_.wait(lock, stop, [&] { return !idle_.empty() || count_ < options_.maximumContexts; })) {
                throw CancellationError();
            }
        }
    }

    // Cached list of language names, filled once by languages() under languagesMutex.
    std::optional<std::vector<std::string>> languages;
    std::mutex languagesMutex;

private:
    void giveBack(std::unique_ptr<Context> context) {
        {
            std::lock_guard lock(mutex_);
            if (context) {
                idle_.push_back(std::move(context));
            } else {
                --count_;
            }
        }
        // Notifies after the lock is released; one waiter suffices because one context or one slot
        // became free.
        available_.notify_one();
    }

    Options options_;
    std::mutex mutex_;
    std::condition_variable_any available_;
    std::vector<std::unique_ptr<Context>> idle_;
    std::size_t count_ = 0;
};

JavaScriptHighlighter::JavaScriptHighlighter() : JavaScriptHighlighter(Options{}) {}

JavaScriptHighlighter::JavaScriptHighlighter(Options options) : pool_(std::make_unique<ContextPool>(options)) {}

JavaScriptHighlighter::~JavaScriptHighlighter() = default;

std::string_view JavaScriptHighlighter::libraryVersion() { return version; }

AttributedString JavaScriptHighlighter::highlight(std::string_view text, std::string_view language,
                                                  const HighlightColors& colors, std::stop_token stop) {
    if (text.size() > maximumTextSize) throw HighlightError("The text is too large to highlight.");
    const TextCore core = textCore(text);
    const std::string_view coreText = text.substr(core.start, core.end - core.start);
    // A text with no core returns before a context is taken.
    if (coreText.empty()) return {};
    if (stop.stop_requested()) throw CancellationError();
    const highlighting::Utf16Text source = highlighting::toUtf16(coreText);
    const highlighting::Utf16Text languageName = highlighting::toUtf16(language);

    std::u16string markup;
    {
        // The lease ends with this block, so the context goes back to the pool before the markup
        // is read.
        auto context = pool_->acquire(stop);
        context->arm(stop, pool_->options().timeLimit);
        JSContextRef js = context->context;
        // Handed over as UTF-16 with its length: a NUL is a character like any other.
        JSStringHolder code(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(source.units.data()),
                                                         source.units.size()));
        JSStringHolder name(JSStringCreateWithCharacters(
            reinterpret_cast<const JSChar*>(languageName.units.data()), languageName.units.size()));
        const JSValueRef arguments[] = {JSValueMakeString(js, code.string), JSValueMakeString(js, name.string)};
        JSValueRef exception = nullptr;
        JSValueRef result = JSObjectCallAsFunction(js, context->highlight, nullptr, 2, arguments, &exception);
        // A result that is not a string is treated as a failed call too.
        if (exception || !result || !JSValueIsString(js, result)) {
            bool stopped = false;
            {
                std::lock_guard lock(context->guard);
                // Read before fail() throws: a script ended by the watchdog leaves a context that
                // is dropped instead of reused.
                stopped = context->stopped || context->timedOut;
            }
            try {
                context->fail(exception, "to highlight the text");
            } catch (...) {
                if (stopped) context.discard();
                throw;
            }
        }
        JSStringHolder output(JSValueToStringCopy(js, result, nullptr));
        // Copies the returned UTF-16 units, length taken from the same string.
        const auto* characters = reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(output.string));
        markup.assign(characters, JSStringGetLength(output.string));
    }

    // Segment bounds count UTF-16 units of source; byteOffsets turns them into byte offsets in
    // coreText for substr, and empty ranges are skipped.
    const auto segments = highlighting::readHighlightedMarkup(markup, source.units, colors.stylesheet());
    AttributedString highlighted;
    for (const auto& segment : segments) {
        const std::size_t from = source.byteOffsets[segment.start];
        const std::size_t to = source.byteOffsets[segment.end];
        if (to > from) highlighted.append(AttributedString(std::string(coreText.substr(from, to - from)), segment.attributes));
    }
    return highlighted;
}

std::vector<std::string> JavaScriptHighlighter::languages() {
    // Held across the whole fill, so concurrent callers build the list once; a failed evaluation
    // leaves the cache empty for the next call to retry.
    std::lock_guard lock(pool_->languagesMutex);
    if (!pool_->languages) {
        auto context = pool_->acquire({});
        context->arm({}, pool_->options().timeLimit);
        const std::string script = "hljs.listLanguages().join('\\n')";
        JSValueRef value = context->evaluate(script, "to list its languages");
        const std::string joined = describe(context->context, value);
        std::vector<std::string> names;
        // With joined "a\nb": start 0 finds end 1 and adds "a"; start 2 finds no newline, so end
        // becomes 3 and "b" is added; start 4 ends the loop. Empty pieces are skipped.
        for (std::size_t start = 0; start <= joined.size();) {
            const std::size_t end = std::min(joined.find('\n', start), joined.size());
            if (end > start) names.emplace_back(joined.substr(start, end - start));
            start = end + 1;
        }
        pool_->languages = std::move(names);
    }
    return *pool_->languages;
}

}  // namespace tolvane
