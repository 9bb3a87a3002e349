#pragma once

#include <cstdint>
#include <string>

namespace zvk {

// Where the socket calls of Windows and of POSIX systems differ.

#ifdef _WIN32
using NativeSocket = std::uintptr_t;
#else
using NativeSocket = int;
#endif

/// Closes a socket: closesocket() on Windows, close() elsewhere.
int CloseSocket(NativeSocket socket);

/// Whether a connection attempt's system error says the peer refused it.
bool IsConnectionRefused(long systemError);

/// The system's own words for an error, in lower case.
std::string SystemErrorText(long systemError);

}  // namespace zvk
