/*
 * Typed reads of the stored variant, and the entry point that chooses a reader by the document's
 * first bytes.
 */
#include "PropertyListValue.h"

#include "internal/PropertyListReaders.h"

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

// Widens across kinds: the integer 3 gives 3.0 and true gives 1.0, while a string, data, array or
// dictionary gives none.
std::optional<double> PropertyListValue::number() const {
    if (const auto* value = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*value);
    if (const auto* value = std::get_if<double>(&value_)) return *value;
    if (const auto* value = std::get_if<bool>(&value_)) return *value ? 1.0 : 0.0;
    return std::nullopt;
}

std::optional<PropertyListValue::Dictionary> dictionaryFromPropertyList(std::string_view bytes) {
    // Only a "bplist" prefix selects the binary reader. Everything else, empty input included,
    // goes to the XML reader, which refuses what it cannot read.
    if (bytes.starts_with("bplist")) return property_list::readBinaryDictionary(bytes);
    return property_list::readXMLDictionary(bytes);
}

}  // namespace tolvane
