#pragma once

#include <string_view>

namespace zvk::serve::web {

/// The page's script and style sheet, compiled into zvkd from assets/: nothing is fetched from
/// anywhere else.
extern const std::string_view kAppJs;
extern const std::string_view kAppCss;

}  // namespace zvk::serve::web
