// What a person trying the launcher by hand asks first: how to use it, and which
// versions it is and carries.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dorvex::launcher {

// When the only argument after the program path is "--help", "-h" or "--version":
// prints the answer and gives the exit status, before anything reaches the bus, polkit
// or a log. Otherwise none: any other argument list is an action, these among them.
std::optional<int> answerUsageOrVersion(const std::vector<std::string>& arguments);

}  // namespace dorvex::launcher
