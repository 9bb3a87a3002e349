/*
 * Turns the text of a failed request into words for the user by matching fixed phrases and status
 * codes in it.
 */
#include "status/StatusRead.h"

namespace zvk {

std::string StatusRefusal(std::string_view failure) {
  if (failure.find("Forbidden") != std::string_view::npos) return kInvalidCredentials;
  if (failure.find("Not Found") != std::string_view::npos) return kPageNotFound;
  return "";
}

std::string DescribeFailure(std::string_view failure, std::string_view path) {
  if (!failure.starts_with("HTTP/")) return std::string(failure);
  // "HTTP/1.1 404 Not Found" is cut to "404 Not Found". Without a space the whole text stays and
  // ends in the general sentence below.
  const std::size_t space = failure.find(' ');
  const std::string reply(space == std::string_view::npos ? failure : failure.substr(space + 1));
  const std::string page(path);
  if (reply.starts_with("404")) return "The controller has no page " + page + " (" + reply + ").";
  if (reply.starts_with("403") || reply.starts_with("401")) {
    return "The controller refused the user name or password (" + reply + ").";
  }
  return "The controller answered " + page + " with " + reply + ".";
}

}  // namespace zvk
