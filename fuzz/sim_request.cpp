// The simulator's request handling: the head as a client sends it, then the controller's answer
// to whatever method, target, credentials and body it carries.
#include "FuzzInput.h"
#include "SimController.h"
#include "httpd/HttpRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = zvk::fuzz::Parts(zvk::fuzz::Text(data, size), 4);
  if (const auto head = zvk::httpd::ParseRequestHead(parts[0])) {
    zvk::httpd::AnnouncedBodyLength(*head);
    head->Path();
    head->Query();
  }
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
