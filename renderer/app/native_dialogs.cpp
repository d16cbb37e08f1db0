/*
 * Answers each file dialog request with an empty path, since this platform has no native dialogs,
 * while still raising dialogOpen for the length of the call.
 */
#include "app/native_dialogs.h"

#include <cstdio>
#include <mutex>

namespace Vesmer {

std::atomic<bool> NativeDialogs::dialogOpen{false};

namespace {

// Holds dialogOpen for the life of one modal request.
class DialogScope {
public:
    DialogScope() {
        NativeDialogs::dialogOpen.exchange(true);
        // Shared by all scopes, so the message appears on the first request only, even when two
        // threads ask at once.
        static std::once_flag reported;
        std::call_once(reported, [] {
            std::fprintf(stderr, "[vesmer] No native file dialog is available on this platform.\n");
        });
    }
    ~DialogScope() { NativeDialogs::dialogOpen.exchange(false); }
    // A copy's destructor would clear dialogOpen while the first scope still holds it.
    DialogScope(const DialogScope&) = delete;
    DialogScope& operator=(const DialogScope&) = delete;
};

} // namespace

bool NativeDialogs::available() {
    return false;
}

void NativeDialogs::init() {}

void NativeDialogs::deinit() {}

std::filesystem::path NativeDialogs::pickFolder() {
    DialogScope scope;
    return {};
}

std::filesystem::path NativeDialogs::openFile(const std::vector<Filter>&) {
    DialogScope scope;
    return {};
}

std::filesystem::path NativeDialogs::saveFile(const std::vector<Filter>&) {
    DialogScope scope;
    return {};
}

} // namespace Vesmer
