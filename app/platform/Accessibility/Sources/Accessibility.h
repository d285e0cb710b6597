#pragma once
// Stand-in for the platform's accessibility API: element references, their
// attribute values and status codes, the accessibility system with its
// screens, and an in-memory system for tests.
#include "AXTypes.h"
#include "InMemoryAccessibility.h"
