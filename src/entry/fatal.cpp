#include "entry/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "entry/end_signals.h"
#include "window/window.h"

namespace fh {

void fatal_error_exit(const std::string& message, int status) {
    // While the box is up, a signal ends the program as OK would.
    if (std::getenv("KALVOLAUNCHER") == nullptr && enter_final_wait(status)) {
        show_fatal_box(message);
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
    std::exit(status);
}

}  // namespace fh
