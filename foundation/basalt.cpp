// Compiling the umbrella header inside the library proves it stands on its own.
#include <basalt/basalt.hpp>
