/*
 * Reads a secret from the process's console, opened by name so that redirected standard handles do
 * not matter. When the console input cannot be opened or reports no console mode, nothing is
 * prompted and the result is an empty string.
 */
#include <windows.h>

#include "cli/Terminal.h"
#include "platform/WindowsText.h"

namespace zvk {

std::string ConsoleTerminal::ReadSecret(const std::string& prompt) {
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  HANDLE out =
      CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  std::string line;
  DWORD mode = 0;
  if (in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode)) {
    SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    const std::wstring text = Widen(prompt);
    DWORD written = 0;
    if (out != INVALID_HANDLE_VALUE) {
      WriteConsoleW(out, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    wchar_t buffer[512];
    DWORD read = 0;
    if (ReadConsoleW(in, buffer, 511, &read, nullptr)) {
      std::wstring typed(buffer, read);
      while (!typed.empty() && (typed.back() == L'\n' || typed.back() == L'\r')) typed.pop_back();
      line = Narrow(typed);
      SecureZeroMemory(buffer, sizeof buffer);
    }
    SetConsoleMode(in, mode);
    // With echo off, Enter leaves the cursor on the prompt's line, so the line break is written
    // here, whether or not the read succeeded.
    if (out != INVALID_HANDLE_VALUE) WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
  }
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  return line;
}

}  // namespace zvk
