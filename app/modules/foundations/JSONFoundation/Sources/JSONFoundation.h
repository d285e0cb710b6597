#pragma once
// The typed JSON model: `JSON` documents and `JSON::Value`s, with the coding
// layer (`JSONEncoder`, `JSONEncoder::sortingKeys()`, `JSONDecoder`) they are
// written and read with.
#include "Coding.h"
#include "JSON.h"
#include "JSONValue.h"
