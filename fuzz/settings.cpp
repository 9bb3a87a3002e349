// The window's settings loader over a settings file as a person may have typed it.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FuzzInput.h"
#include "app/Main.h"
#include "link/CurlHttpClient.h"
#include "settings/JsonSettingsStore.h"
#include "support/FakeSecretStore.h"
#include "support/FakeUi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The process number keeps fuzzers running side by side from overwriting each other's settings
  // file.
  static const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("zvk-fuzz-settings-" + std::to_string(getpid()));
  static zvk::CurlHttpClient http;
  zvk::JsonSettingsStore store(home);
  zvk::test::FakeUi ui;
  zvk::test::FakeSecretStore secrets;
  zvk::TForm1 form(ui, http, "zvk-switcher", {}, &store, &secrets);
  const auto file = store.FileFor(form.SettingsKey);
  std::filesystem::create_directories(file.parent_path());
  // The stream is a temporary: it closes at the end of this statement, so the bytes are on file
  // before LoadSettings reads them. Opening also truncates, so nothing of a longer earlier input
  // remains.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  form.LoadSettings();
  return 0;
}
