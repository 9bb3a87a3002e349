// The simulator's request handling: the controller's answer to whatever method, target,
// credentials and body a request carries (the HTTP server's own reading is libmicrohttpd's).
#include "FuzzInput.h"
#include "SimController.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = zvk::fuzz::Parts(zvk::fuzz::Text(data, size), 4);
  zvk::sim::SimController modern({9, "admin", "secret"});
  zvk::sim::SimController older({1, "admin", "secret"});
  for (zvk::sim::SimController* c : {&modern, &older}) {
    const zvk::sim::SimReply reply =
        c->Handle({parts[0].substr(0, 8), parts[1], parts[2], parts[3]});
    if (reply.status < 200 || reply.status > 599) __builtin_trap();
  }
  zvk::sim::DecodeBasicCredentials(parts[2]);
  return 0;
}
