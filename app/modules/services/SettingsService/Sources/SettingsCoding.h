#pragma once
// The whole settings record as one JSON object: the form of the legacy
// shared-suite value "appWideSettings", read once to migrate it, and offered
// to the host app for writing.
//
// Reading takes every member on its own (a damaged member is logged and takes
// its default) and fails only when the value is not an object. Provider ids
// that name no provider are dropped silently. "defaultLogLevel" and
// "enableDiskLogging" are not part of the form: a record read from it has
// `info` and false. "knownToolReferenceIds" is read but never written.
// Writing carries the API keys as the record holds them.
#include "Coding.h"
#include "SettingsServiceInterface.h"

#include <string>

namespace tolvane {

template <>
struct Coding<Settings> {
    static std::string typeName() { return "Settings"; }
    static Settings decode(const Decoder& decoder);
    static void encode(const Settings& settings, Encoder& encoder);
};

}  // namespace tolvane
