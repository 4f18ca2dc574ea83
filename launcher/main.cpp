#include <string>
#include <vector>

#include "launcher/app_delegate.hpp"

int main(int argc, char** argv) {
  static dorvex::launcher::AppDelegate delegate(std::vector<std::string>(argv, argv + argc));
  return dorvex::launcher::applicationMain(delegate);
}
