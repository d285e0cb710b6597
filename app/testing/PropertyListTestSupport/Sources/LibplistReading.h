#pragma once
// libplist's reading of a property list, turned into values the way our own
// reader once did: what the XML fuzz target compares our reader with, and
// what the benchmark measures it against. Recursive: for small or trusted
// documents only.
#include "PropertyList.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::testing {

// g++ 12 at -O3 takes the moved-from variant in an optional for uninitialized
// here (a false positive that the release build of the benchmark trips on).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
inline std::optional<PropertyListValue> fromLibplist(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            // Not plist_get_string_val: it asserts on text that holds a NUL.
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return PropertyListValue(std::string(text ? text : ""));  // up to a NUL, as we read it
        }
        case PLIST_UINT: {
            std::uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            return PropertyListValue(static_cast<std::int64_t>(bits));
        }
        case PLIST_REAL: {
            double real = 0;
            plist_get_real_val(node, &real);
            return PropertyListValue(real);
        }
        case PLIST_BOOLEAN: {
            std::uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return PropertyListValue(flag != 0);
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
            return PropertyListValue(PropertyListValue::Data(bytes, bytes + (bytes ? length : 0)));
        }
        case PLIST_ARRAY: {
            PropertyListValue::Array array;
            for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
                if (auto item = fromLibplist(plist_array_get_item(node, i))) array.push_back(std::move(*item));
            }
            return PropertyListValue(std::move(array));
        }
        case PLIST_DICT: {
            PropertyListValue::Dictionary dictionary;
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            while (true) {
                char* key = nullptr;
                plist_t member = nullptr;
                plist_dict_next_item(node, iterator, &key, &member);
                if (!member) {
                    std::free(key);
                    break;
                }
                if (auto value = fromLibplist(member); value && key) dictionary.insert_or_assign(key, std::move(*value));
                std::free(key);
            }
            std::free(iterator);
            return PropertyListValue(std::move(dictionary));
        }
        default:
            return std::nullopt;  // dates and other kinds
    }
}
#pragma GCC diagnostic pop

// The root dictionary as libplist reads the bytes (XML or binary); none when
// it refuses them or the root is something else.
inline std::optional<PropertyListValue::Dictionary> libplistReading(std::string_view bytes) {
    plist_t parsed = nullptr;  // must start as null: libplist leaves it untouched on some failures
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
    if (!parsed) return std::nullopt;
    std::unique_ptr<void, void (*)(plist_t)> root(parsed, plist_free);
    auto value = fromLibplist(root.get());
    if (!value || !value->dictionary()) return std::nullopt;
    return *value->dictionary();
}

}  // namespace tolvane::testing
