#pragma once
// The chat modes of the assistant.
#include "ChatMode.h"
