#pragma once
// Shared foundations of every program: the application error, the bundle
// configuration accessors, key modifiers and key equivalents, and small
// collection, string, attributed-text, path and process helpers.
#include "AppError.h"
#include "AttributedTextHelpers.h"
#include "BundleConfiguration.h"
#include "CollectionHelpers.h"
#include "KeyModifier.h"
#include "PathHelpers.h"
#include "ProcessEnvironment.h"
#include "StringHelpers.h"
