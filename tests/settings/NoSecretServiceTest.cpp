// Where no secret service can be reached. Its own program: libsecret keeps its first
// connection for the life of the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "settings/LibsecretStore.h"

namespace zvk {
namespace {

TEST(NoSecretServiceTest, EveryCallFailsWithASentence) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zvk-test-bus", 1);
  unsetenv("DISPLAY");
  LibsecretStore store;
  try {
    store.Lookup("Software\\Halvorn, Inc.\\ZVK Switcher", "Pass");
    ADD_FAILURE() << "a lookup without a secret service succeeded";
  } catch (const NoSecretService& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("No secret service answers: ")) << e.what();
  }
  EXPECT_THROW(store.Store("k", "Pass", "x"), NoSecretService);
}

}  // namespace
}  // namespace zvk
