// Whether this process runs on the private machine that tests/harness/private-machine
// makes: a mount namespace in which polkit's rules and actions folders are tmpfs copies
// and the machine bus's folder is empty. Tests that write there, or start a bus whose
// polkitd reads there, check it first, so that a test binary run by hand instead of
// through ctest cannot change the machine.
#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace dorvex::test {

// Empty on the private machine, else what is missing and how to get it.
inline std::string notOnPrivateMachine() {
  std::set<std::string> wanted = {"/etc/polkit-1/rules.d", "/usr/share/polkit-1/actions"};
  if (std::filesystem::is_directory("/run/dbus")) wanted.insert("/run/dbus");
  std::ifstream mounts("/proc/self/mountinfo");
  // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER-OPTIONS
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, word, type, source;
    fields >> id >> parent >> device >> root >> point;
    while (fields >> word && word != "-") {}
    fields >> type >> source;
    if (type == "tmpfs" && source == "dorvex-private") wanted.erase(point);
  }
  if (wanted.empty()) return {};
  return *wanted.begin() + " is the machine's: run the test through ctest or tests/harness/private-machine";
}

}  // namespace dorvex::test
