#pragma once
// JSON coding: records read and write themselves through keyed containers
// (Decoder.h, Encoder.h), the standard types come with codings
// (StandardCoding.h), as does the platform's integer range (IntRange.h),
// `JSONEncoder`/`JSONDecoder` turn values into text and
// back (JSONCoders.h), and `writeJSON` fixes the bytes (JSONWriter.h).
// Closed sets stored as text describe themselves in one table
// (EnumerationTable.h).
// Failures are `DecodingError`/`EncodingError` (CodingErrors.h). Parsed
// documents themselves are in JSONDocument.h, which only the code that
// handles them includes.
//
// A record, as an example:
//
//   struct ToolPreference {
//       std::string toolId;
//       std::optional<bool> enabled;
//
//       static ToolPreference decode(const Decoder& decoder) {
//           auto members = decoder.container();
//           return {members.decode<std::string>("toolId"), members.decodeIfPresent<bool>("enabled")};
//       }
//       void encode(Encoder& encoder) const {
//           auto members = encoder.container();
//           members.encode("toolId", toolId);
//           members.encodeIfPresent("enabled", enabled);
//       }
//   };
#include "CodingErrors.h"
#include "CodingKey.h"
#include "CodingTraits.h"
#include "Decoder.h"
#include "Encoder.h"
#include "EnumerationTable.h"
#include "IntRange.h"
#include "StandardCoding.h"
#include "JSONCoders.h"
#include "JSONWriter.h"
