#pragma once

#include <string>

namespace zvk {

/// Starts the controller's script at a line, the line text sent as given ("/script?run002=run").
std::string ScriptPath(const std::string& line);

/// The highest line the first script field accepts.
inline constexpr int kHighestScriptLine = 127;

/// A line field's text as a whole number (leading blanks allowed); -1 when it is none.
int ScriptLineNumber(const std::string& text);

}  // namespace zvk
