/*
 * Starts a simulated controller under a random password and fills the form's address, port, user
 * and password fields to match it.
 */
#include "DemoController.h"

#include <random>
#include <string>

namespace zvk::sim {
namespace {

std::string RandomPassword() {
  std::random_device random;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string password;
  // Twelve digits of four random bits each make 48 bits.
  for (int i = 0; i < 12; ++i) password += "0123456789abcdef"[digit(random)];
  return password;
}

}  // namespace

std::unique_ptr<SimServer> StartDemoController(TForm1& form) {
  const std::string password = RandomPassword();
  auto simulated = std::make_unique<SimServer>(SimConfig{9, "admin", password});
  simulated->Start();
  form.EdtURL.SetText("127.0.0.1");
  form.EdtPort.SetText(std::to_string(simulated->Port()));
  form.EdtUser.SetText("admin");
  form.EdtPassword.SetText(password);
  return simulated;
}

}  // namespace zvk::sim
