#pragma once
// Header field names compare without regard to ASCII case. Safe from any thread.
#include <string_view>

namespace tolvane::http_internal {

bool sameFieldName(std::string_view a, std::string_view b);

}  // namespace tolvane::http_internal
