#pragma once
// The AI provider and model catalogues.
#include "AIModel.h"
#include "AIProvider.h"
