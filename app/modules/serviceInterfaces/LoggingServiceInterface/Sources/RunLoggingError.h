#pragma once
// Running a job and logging its failure.
//
// `runLoggingErrorWith(message, logger, job)` runs `job` on the calling thread
// and returns its value. When the job throws, it logs
// `error(message, failure)` on `logger`, or on `defaultLogger()` at that moment
// when `logger` is null, and rethrows the very same exception object. A job
// that succeeds logs nothing.
//
// Asynchronous work here is blocking work inside a task, so this one form
// also serves jobs that wait.
//
// `startTaskLoggingErrorWith(message, logger, job)` runs the same on the task
// pool and returns the task at once; the task yields the job's value or its
// error. A job may take a std::stop_token to see the task's cancellation.
#include "Dispatch.h"
#include "Logger.h"

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace tolvane {

template <typename F>
std::invoke_result_t<F&> runLoggingErrorWith(std::string_view message, const std::shared_ptr<Logger>& logger,
                                             F&& job) {
    try {
        return std::invoke(job);
    } catch (...) {
        auto target = logger ? logger : defaultLogger();
        target->error(message, AnyError::current());
        throw;
    }
}

template <typename F>
std::invoke_result_t<F&> runLoggingErrorWith(std::string_view message, F&& job) {
    return runLoggingErrorWith(message, nullptr, std::forward<F>(job));
}

template <typename F>
auto startTaskLoggingErrorWith(std::string message, std::shared_ptr<Logger> logger, F&& job)
    -> Task<JobResultOf<F>> {
    return spawn([message = std::move(message), logger = std::move(logger),
                  job = std::forward<F>(job)](std::stop_token token) mutable {
        return runLoggingErrorWith(message, logger, [&] {
            if constexpr (std::invocable<std::decay_t<F>&, std::stop_token>) {
                return std::invoke(job, std::move(token));
            } else {
                return std::invoke(job);
            }
        });
    });
}

template <typename F>
auto startTaskLoggingErrorWith(std::string message, F&& job) -> Task<JobResultOf<F>> {
    return startTaskLoggingErrorWith(std::move(message), nullptr, std::forward<F>(job));
}

}  // namespace tolvane
