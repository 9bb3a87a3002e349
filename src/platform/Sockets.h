#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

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

/// Whether binding a socket failed because another one holds the address and port.
bool IsAddressInUse(long systemError);

/// The system's own words for an error, in lower case.
std::string SystemErrorText(long systemError);

/// What no socket is.
#ifdef _WIN32
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};
#else
inline constexpr NativeSocket kNoSocket = -1;
#endif

/// Makes the system's sockets usable (Windows wants it once per process); safe to call often.
void StartSockets();

/// The error of the last socket call on this thread.
long LastSocketError();

/// Whether a socket call's error only says it would have had to wait.
bool WouldBlock(long systemError);

/// Sets a socket to return at once instead of waiting; false when it cannot.
bool SetNonBlocking(NativeSocket socket, bool nonBlocking);

/// One socket to wait on, and afterwards what it is ready for.
struct SocketWait {
  NativeSocket socket = kNoSocket;
  bool read = false;
  bool write = false;
  bool readable = false;  ///< set by WaitForSockets; also on a hang-up or an error
  bool writable = false;
};

/// Waits until one of the sockets is ready or `timeout` has passed (negative: no limit); the
/// number of ready sockets, 0 when none, -1 on an error.
int WaitForSockets(std::vector<SocketWait>& sockets, std::chrono::milliseconds timeout);

/// Two connected sockets: a byte written to one wakes whoever waits on the other.
struct SocketPair {
  NativeSocket reader = kNoSocket;
  NativeSocket writer = kNoSocket;
};
/// Throws std::runtime_error when the system gives none.
SocketPair MakeWakePair();

}  // namespace zvk
