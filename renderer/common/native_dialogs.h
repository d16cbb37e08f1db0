#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace Vesmer {

// The system's file and folder dialogs for the editors. Each dialog is modal and
// answers an empty path when the user cancelled or no dialog could be shown. The
// dialogs are zenity's, started without a shell; without zenity on PATH every
// request answers empty at once, after one line.
class NativeDialogs {
public:
    struct Filter {
        std::string name;        // shown to the user, UTF-8
        std::string extensions;  // comma-separated, without dots: "json,txt"
    };

    // Set while a dialog is open; the input filters read it from other threads.
    static std::atomic<bool> dialogOpen;

    // Whether this platform can show dialogs at all.
    static bool available();

    // Per-thread set-up and shut-down of the dialog machinery.
    static void init();
    static void deinit();

    static std::filesystem::path pickFolder();
    static std::filesystem::path openFile(const std::vector<Filter>& filters);
    static std::filesystem::path saveFile(const std::vector<Filter>& filters);
};

} // namespace Vesmer
