#pragma once
// What the launcher and the host app share for talking over XPC: the two
// protocols, `XPCError` and `withRemoteProxy`.
#include "RemoteProxy.h"
#include "XPCError.h"
#include "XPCProtocols.h"
