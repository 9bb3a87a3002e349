#include "platform/Sockets.h"

#include <algorithm>
#include <cctype>

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#else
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

std::string SystemErrorText(long systemError) {
#ifdef _WIN32
  char buffer[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(systemError), 0, buffer, sizeof buffer, nullptr);
  std::string text = buffer;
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

}  // namespace zvk
