#include "entry/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "window/window.h"

namespace fh {

void fatal_error_exit(const std::string& message, int status) {
    if (std::getenv("KALVOLAUNCHER") != nullptr) {
        std::fprintf(stderr, "%s\n", message.c_str());
    } else {
        show_fatal_box(message);
    }
    std::exit(status);
}

}  // namespace fh
