#pragma once
// The AI provider and model catalogues.
#include "AIProvider.h"
