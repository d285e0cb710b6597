#pragma once
// Property lists: one value type for the kinds a property list holds, and the
// one reader and writer of their XML and binary forms.
#include "PropertyListValue.h"
