// Reads any bytes as a property list (XML or binary, by their first bytes).
// Nothing may abort or exhaust the stack; what is read must survive being
// written as XML and read again; and an XML document that both our reader
// and libplist's accept must mean the same to both, so that files written by
// libplist or the platform's tools read as they always did.
#include "PropertyList.h"

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using tolvane::PropertyListValue;

// libplist's reading of a node; inputs are small, so recursion is shallow.
std::optional<PropertyListValue> fromLibplist(plist_t node) {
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
                if (auto value = fromLibplist(member); value && key) dictionary.insert_or_assign(key, *value);
                std::free(key);
            }
            std::free(iterator);
            return PropertyListValue(std::move(dictionary));
        }
        default:
            return std::nullopt;
    }
}

// libplist reads "010" as octal 8; we read decimal 10, as the platform does.
bool hasLeadingZeroInteger(std::string_view text) {
    for (std::size_t at = text.find("<integer>"); at != std::string_view::npos; at = text.find("<integer>", at + 1)) {
        std::size_t digits = text.find_first_not_of(" \t\r\n+-", at + 9);
        if (digits != std::string_view::npos && digits + 1 < text.size() && text[digits] == '0' &&
            text[digits + 1] >= '0' && text[digits + 1] <= '9') {
            return true;
        }
    }
    return false;
}

std::optional<std::string> libplistReadingAsXML(std::string_view text) {
    plist_t parsed = nullptr;
    plist_from_xml(text.data(), static_cast<std::uint32_t>(text.size()), &parsed);
    if (!parsed) return std::nullopt;
    std::unique_ptr<void, void (*)(plist_t)> root(parsed, plist_free);
    auto value = fromLibplist(root.get());
    if (!value || !value->dictionary()) return std::nullopt;
    return tolvane::propertyListXML(*value->dictionary());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto dictionary = tolvane::dictionaryFromPropertyList(bytes);
    if (!dictionary) return 0;
    // Compared as XML text: a NaN real is unequal to itself as a value.
    std::string xml = tolvane::propertyListXML(*dictionary);
    auto again = tolvane::dictionaryFromPropertyList(xml);
    if (!again || tolvane::propertyListXML(*again) != xml) std::abort();
    if (!bytes.starts_with("bplist") && !hasLeadingZeroInteger(bytes)) {
        auto libplists = libplistReadingAsXML(bytes);
        if (libplists && *libplists != xml) std::abort();
    }
    return 0;
}
