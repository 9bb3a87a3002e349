#pragma once

#include <string>

namespace zvk {

/// One request as sent, or as it would be sent in a dry run: never the credentials.
struct Request {
  std::string method;
  std::string path;  ///< with its query
  std::string body;  ///< form-encoded; empty for a GET
};

}  // namespace zvk
