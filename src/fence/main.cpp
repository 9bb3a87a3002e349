// fence_zvk: the cluster fencing agent for ZVK power controllers.
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <iterator>
#include <thread>

#include "ZvkVersion.h"
#include "fence/FenceAgent.h"
#include "fleet/ControllersFile.h"
#include "link/CodePage.h"
#include "platform/Process.h"
#include "settings/LibsecretStore.h"

namespace {

// A password given as an option must not stay readable in the process list.
void HidePasswordArguments(int argc, char** argv) {
  // Runs once the options are parsed, since it destroys the passwords in argv itself: the parser
  // must hold its own copies by then.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool separate = argument == "-p" || argument == "--password" || argument == "--passwd";
    if (separate && i + 1 < argc) {
      // The value is overwritten at its full length and its end mark is kept, so "-p secret" shows
      // as "-p xxxxxx". The next round then looks at "xxxxxx", which matches no option.
      std::memset(argv[i + 1], 'x', std::strlen(argv[i + 1]));
    } else if (argument.starts_with("--password=") || argument.starts_with("--passwd=")) {
      char* value = std::strchr(argv[i], '=') + 1;
      std::memset(value, 'x', std::strlen(value));
    } else if (argument.starts_with("-p") && argument.size() > 2) {
      std::memset(argv[i] + 2, 'x', argument.size() - 2);  // -pVALUE
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before a password is parsed into strings or fetched from the secret store.
  zvk::ProtectFromMemoryDumps();
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::cout << zvk::FenceUsage();
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    std::cout << "fence_zvk " << kZvkVersion << "\n";
    return 0;
  }
  zvk::FenceValues values;
  if (argc > 1) {
    try {
      values = zvk::ParseFenceOptions({argv + 1, argv + argc});
    } catch (const std::invalid_argument& e) {
      // A refused command line may hold a password too, so it is hidden on this path as well.
      HidePasswordArguments(argc, argv);
      std::cerr << "Failed: " << zvk::EscapeControls(e.what()) << "\n";
      return 1;
    }
    HidePasswordArguments(argc, argv);
  } else {
    // Without arguments the parameters come as name=value lines on standard input; the reader is
    // given ten seconds.
    std::string input;
    try {
      input = zvk::ReadFenceStandardInput(STDIN_FILENO, std::chrono::seconds(10));
    } catch (const std::runtime_error& e) {
      std::cerr << "Failed: " << e.what() << "\n";
      return 1;
    }
    std::vector<std::string> warnings;
    values = zvk::ParseFenceInput(input, warnings);
    // Warnings do not stop the run; they go to standard error, escaped because they can repeat
    // names from the input.
    for (const auto& warning : warnings) {
      std::cerr << "fence_zvk: warning: " << zvk::EscapeControls(warning) << "\n";
    }
  }
  zvk::LibsecretStore secrets;
  // SIGTERM (the fencing daemon's, when time runs out) and SIGINT: a reboot that has switched
  // off switches back on before it ends.
  const zvk::Interrupt interrupt(true);
  // The environment points at secrets, which must therefore outlive the call to RunFence.
  zvk::FenceEnvironment environment{nullptr, &secrets, zvk::DefaultControllersFile(), interrupt,
                                    zvk::RunPasswordScript};
  return zvk::RunFence(values, std::cout, std::cerr, environment);
}
