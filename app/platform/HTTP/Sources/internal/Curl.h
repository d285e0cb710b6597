#pragma once
// libcurl's process-wide set-up, done once before any other use. Safe to call
// from any thread.
namespace tolvane::http_internal {

void initializeCurl();

}  // namespace tolvane::http_internal
