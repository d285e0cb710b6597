#pragma once
// The XPC stand-in: listeners and connections for named services over
// Unix-domain sockets, interfaces and proxies, and the check of a peer.
#include "XPCConnection.h"
#include "XPCErrors.h"
#include "XPCInterface.h"
#include "XPCListener.h"
#include "XPCPeer.h"
#include "XPCServiceAddress.h"
