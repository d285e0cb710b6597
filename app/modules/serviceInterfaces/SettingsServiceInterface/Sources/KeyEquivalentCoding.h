#pragma once
// The JSON form of a key equivalent: a string holding its one character
// ("l"; the escape key as U+001B). Reading an empty string, or one of more
// than one character, fails as data corrupted, like any other bad value.
#include "AppFoundation.h"
#include "Coding.h"

namespace tolvane {

template <>
struct Coding<KeyEquivalent> {
    static std::string typeName() { return "KeyEquivalent"; }
    static KeyEquivalent decode(const Decoder& decoder);
    static void encode(const KeyEquivalent& key, Encoder& encoder) { encoder.encodeString(key.character); }
};

}  // namespace tolvane
