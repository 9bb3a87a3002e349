// What arrives from the broker: a command's topic and payload, and the names that become topic
// levels. A topic read must be the one written again; an id is one level of plain characters;
// what is quoted back of a payload stays short.
#include <stdexcept>

#include "FuzzInput.h"
#include "serve/Log.h"
#include "serve/MqttBridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = zvk::fuzz::Parts(zvk::fuzz::Text(data, size), 3);
  const std::string& base = parts[0];
  const std::string& topic = parts[1];
  const std::string& payload = parts[2];
  if (const auto command = zvk::serve::ParseCommandTopic(base, topic)) {
    if (base + "/" + command->id + "/" + command->outlets + "/set" != topic) {
      throw std::logic_error("a topic read differently from what it says");
    }
    if (command->outlets.find('/') != std::string::npos)
      throw std::logic_error("outlets of two levels");
    zvk::serve::ValidOutlets(command->outlets);
  }
  zvk::serve::ParseCommandPayload(payload);
  for (const std::string& name : parts) {
    const std::string id = zvk::serve::TopicId(name);
    if (id.empty()) throw std::logic_error("an empty id");
    for (const char c : id) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-';
      if (!plain) throw std::logic_error("an id with more than plain characters");
    }
  }
  const std::string quoted = zvk::serve::Excerpt(payload);
  if (quoted.size() > 40 * 4 + 3) throw std::logic_error("a long quote");
  return 0;
}
