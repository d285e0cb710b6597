// The keys are constants in the header; this file gives the library a body.
#include "SharedKeys.h"
