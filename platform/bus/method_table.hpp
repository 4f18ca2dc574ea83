// The helper interface's methods on the bus, one short function each, and the serving
// of one call of an accepted connection.
#pragma once

#include <memory>

#include "platform/bus/accepted_connection.hpp"

typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace dorvex::platform {

// Serves one call of `connection` (taking over its invocation) with the connection as
// the current one. Whatever the method throws costs this call only: it is logged.
void serveCall(const std::shared_ptr<AcceptedConnection>& connection, GDBusMethodInvocation* invocation,
               const char* member, GVariant* parameters);

}  // namespace dorvex::platform
