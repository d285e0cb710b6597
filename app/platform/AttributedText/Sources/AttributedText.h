#pragma once
// Stand-in for the platform's attributed text: UTF-8 text with runs of
// attributes, cut by character offset once indexed, and sets of characters to
// search it with.
#include "AttributedString.h"
#include "CharacterSet.h"
#include "IndexedAttributedString.h"
