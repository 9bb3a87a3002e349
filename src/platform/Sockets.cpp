/*
 * Hides the differences between Winsock and POSIX sockets behind one set of functions, each
 * choosing its system call when compiled. Error codes pass through as plain numbers:
 * LastSocketError fetches one, the predicates classify it and SystemErrorText words it. The code
 * must be fetched straight after the failing call, since a later call may overwrite it. On
 * Windows, StartSockets has to run before other socket calls; MakeWakePair does that for itself.
 */
#include "platform/Sockets.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace zvk {

int CloseSocket(NativeSocket socket) {
#ifdef _WIN32
  return closesocket(static_cast<SOCKET>(socket));
#else
  return close(socket);
#endif
}

bool IsConnectionRefused(long systemError) {
#ifdef _WIN32
  return systemError == WSAECONNREFUSED;
#else
  return systemError == ECONNREFUSED;
#endif
}

bool IsAddressInUse(long systemError) {
#ifdef _WIN32
  return systemError == WSAEADDRINUSE;
#else
  return systemError == EADDRINUSE;
#endif
}

std::string SystemErrorText(long systemError) {
#ifdef _WIN32
  char buffer[256] = {};
  // IGNORE_INSERTS leaves placeholders such as %1 unexpanded, as no arguments are passed for them.
  // If the lookup fails, the zeroed buffer gives an empty text.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(systemError), 0, buffer, sizeof buffer, nullptr);
  std::string text = buffer;
  // Windows ends its messages with a full stop and a line break: "Refused.\r\n" becomes "Refused".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
#else
  std::string text = std::strerror(static_cast<int>(systemError));
#endif
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

void StartSockets() {
#ifdef _WIN32
  // A static local is initialised once, even when several threads arrive together, so repeated
  // calls cost nothing.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
#endif
}

long LastSocketError() {
#ifdef _WIN32
  return WSAGetLastError();
#else
  return errno;
#endif
}

bool WouldBlock(long systemError) {
#ifdef _WIN32
  return systemError == WSAEWOULDBLOCK;
#else
  // EINTR counts too: a signal cut the call short, and trying again is the answer there as well.
  return systemError == EAGAIN || systemError == EWOULDBLOCK || systemError == EINTR;
#endif
}

bool SetNonBlocking(NativeSocket socket, bool nonBlocking) {
#ifdef _WIN32
  u_long mode = nonBlocking ? 1 : 0;
  return ioctlsocket(static_cast<SOCKET>(socket), static_cast<long>(FIONBIO), &mode) == 0;
#else
  // The present flags are read first so that only O_NONBLOCK changes and the others stay set.
  const int flags = fcntl(socket, F_GETFL, 0);
  return flags >= 0 &&
         fcntl(socket, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
#endif
}

int WaitForSockets(std::vector<SocketWait>& sockets, std::chrono::milliseconds timeout) {
#ifdef _WIN32
  std::vector<WSAPOLLFD> waits(sockets.size());
#else
  std::vector<pollfd> waits(sockets.size());
#endif
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    waits[i].fd = static_cast<decltype(waits[i].fd)>(sockets[i].socket);
    waits[i].events =
        static_cast<short>((sockets[i].read ? POLLIN : 0) | (sockets[i].write ? POLLOUT : 0));
    waits[i].revents = 0;
  }
  // The cap keeps a long timeout within int; any negative one becomes -1, which poll takes as no
  // limit.
  const int limit =
      timeout.count() < 0 ? -1 : static_cast<int>(std::min<long long>(timeout.count(), 1 << 30));
#ifdef _WIN32
  const int ready = WSAPoll(waits.data(), static_cast<ULONG>(waits.size()), limit);
#else
  const int ready = poll(waits.data(), static_cast<nfds_t>(waits.size()), limit);
#endif
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    // Hang-ups and errors are reported even if not asked for, and count as readable so that the
    // caller's next read meets them.
    sockets[i].readable = (waits[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    sockets[i].writable = (waits[i].revents & (POLLOUT | POLLHUP | POLLERR)) != 0;
  }
  return ready;
}

SocketPair MakeWakePair() {
#ifdef _WIN32
  // Windows has no socketpair: two ends of a loopback connection do the same.
  StartSockets();
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  SocketPair pair;
  // Port 0 lets the system pick a free one, and getsockname writes it into address for connect to
  // use. One thread can connect before it accepts because the listen backlog completes the
  // connection.
  if (listener != INVALID_SOCKET &&
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      listen(listener, 1) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    const SOCKET writer = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (writer != INVALID_SOCKET &&
        connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      pair = {static_cast<NativeSocket>(accept(listener, nullptr, nullptr)),
              static_cast<NativeSocket>(writer)};
    }
  }
  // The accepted connection outlives its listener.
  if (listener != INVALID_SOCKET) closesocket(listener);
  if (pair.reader == kNoSocket) throw std::runtime_error("No socket pair can be made here.");
  return pair;
#else
  int ends[2];
  // SOCK_CLOEXEC keeps both ends out of programs this process starts through exec.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::runtime_error("No socket pair can be made here.");
  }
  return {ends[0], ends[1]};
#endif
}

}  // namespace zvk
