// The XML form as written: through libplist, the platform's own layout.
// (Both forms are read by readers of our own.)
#include "PropertyListValue.h"

#include <plist/plist.h>

#include <memory>

namespace tolvane {

namespace {

// A deleter that lets a unique_ptr free a whole libplist tree with one plist_free on its root.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Declared ahead because toDictionaryNode and toNode call each other for nested values.
plist_t toNode(const PropertyListValue& value);

plist_t toDictionaryNode(const PropertyListValue::Dictionary& dictionary) {
    plist_t node = plist_new_dict();
    // Each member's node is handed to the dictionary node, which owns it from then on. Members are
    // added in the map's key order.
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
    // A fallback after the switch, for a Kind outside the listed enumerators.
    return plist_new_string("");
}

}  // namespace

std::string propertyListXML(const PropertyListValue::Dictionary& dictionary) {
    PlistPtr root(toDictionaryNode(dictionary));
    char* xml = nullptr;
    std::uint32_t length = 0;
    // plist_to_xml allocates the text and reports its length. The tree itself is freed by PlistPtr
    // when the function returns.
    plist_to_xml(root.get(), &xml, &length);
    // When no text comes back, the result is an empty string rather than a string built from a
    // null pointer.
    std::string text(xml ? xml : "", xml ? length : 0);
    if (xml) plist_to_xml_free(xml);
    return text;
}

}  // namespace tolvane
