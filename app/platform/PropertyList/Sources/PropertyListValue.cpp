#include "PropertyListValue.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace tolvane {

std::optional<std::int64_t> PropertyListValue::integer() const {
    if (const auto* value = std::get_if<std::int64_t>(&value_)) return *value;
    return std::nullopt;
}

std::optional<double> PropertyListValue::real() const {
    if (const auto* value = std::get_if<double>(&value_)) return *value;
    return std::nullopt;
}

std::optional<bool> PropertyListValue::boolean() const {
    if (const auto* value = std::get_if<bool>(&value_)) return *value;
    return std::nullopt;
}

std::optional<double> PropertyListValue::number() const {
    if (const auto* value = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*value);
    if (const auto* value = std::get_if<double>(&value_)) return *value;
    if (const auto* value = std::get_if<bool>(&value_)) return *value ? 1.0 : 0.0;
    return std::nullopt;
}

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

plist_t toNode(const PropertyListValue& value);

plist_t toDictionaryNode(const PropertyListValue::Dictionary& dictionary) {
    plist_t node = plist_new_dict();
    for (const auto& [key, member] : dictionary) plist_dict_set_item(node, key.c_str(), toNode(member));
    return node;
}

plist_t toNode(const PropertyListValue& value) {
    switch (value.kind()) {
        case PropertyListValue::Kind::string:
            return plist_new_string(value.string()->c_str());
        case PropertyListValue::Kind::integer:
            // libplist has no signed integers; the two's-complement bits
            // survive the round trip.
            return plist_new_uint(static_cast<std::uint64_t>(*value.integer()));
        case PropertyListValue::Kind::real:
            return plist_new_real(*value.real());
        case PropertyListValue::Kind::boolean:
            return plist_new_bool(*value.boolean() ? 1 : 0);
        case PropertyListValue::Kind::data: {
            const auto& bytes = *value.data();
            return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        case PropertyListValue::Kind::array: {
            plist_t node = plist_new_array();
            for (const auto& item : *value.array()) plist_array_append_item(node, toNode(item));
            return node;
        }
        case PropertyListValue::Kind::dictionary:
            return toDictionaryNode(*value.dictionary());
    }
    return plist_new_string("");
}

std::optional<PropertyListValue> fromNode(plist_t node);

PropertyListValue::Dictionary fromDictionaryNode(plist_t node) {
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
        if (auto value = fromNode(member); value && key) dictionary.insert_or_assign(key, std::move(*value));
        std::free(key);
    }
    std::free(iterator);
    return dictionary;
}

std::optional<PropertyListValue> fromNode(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return PropertyListValue(std::string(text ? text : "", text ? length : 0));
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
            const char* bytes = plist_get_data_ptr(node, &length);
            const auto* first = reinterpret_cast<const std::uint8_t*>(bytes);
            return PropertyListValue(PropertyListValue::Data(first, first + (bytes ? length : 0)));
        }
        case PLIST_ARRAY: {
            PropertyListValue::Array array;
            std::uint32_t size = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < size; ++i) {
                if (auto item = fromNode(plist_array_get_item(node, i))) array.push_back(std::move(*item));
            }
            return PropertyListValue(std::move(array));
        }
        case PLIST_DICT:
            return std::make_optional<PropertyListValue>(fromDictionaryNode(node));
        default:
            return std::nullopt;
    }
}

}  // namespace

std::string propertyListXML(const PropertyListValue::Dictionary& dictionary) {
    PlistPtr root(toDictionaryNode(dictionary));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::string text(xml ? xml : "", xml ? length : 0);
    if (xml) plist_to_xml_free(xml);
    return text;
}

std::optional<PropertyListValue::Dictionary> dictionaryFromPropertyList(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    plist_t parsed = nullptr;  // must start as null: libplist leaves it untouched on some failures
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
    PlistPtr root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    return fromDictionaryNode(root.get());
}

}  // namespace tolvane
