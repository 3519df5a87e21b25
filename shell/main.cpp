// kelvorn: the menu shell.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/terminal_caps.h"
#include "shell/main_menu.h"

int main(int argc, char**) {
  (void)argc;  // the shell reads no arguments
  std::string error;
  std::unique_ptr<kv::Console> console = kv::Console::OpenTerminal(kv::ProcessEnvironment(), error);
  if (!console) {
    std::fprintf(stderr, "kelvorn: %s\n", error.c_str());
    return 2;
  }
  {
    kv::ShellState shell(*console);
    kv::RunShell(shell, std::getenv("PATH"));
  }
  console.reset();  // the terminal as it was found
  return 0;
}
