// Test kit: answers of the native file dialogs. A test program whose link wraps
// NativeDialogs::openFile, saveFile and pickFolder (tests/CMakeLists.txt:
// fh_wrap_native_dialogs) serves each request from the answers queued here, in
// order, and records what was asked; with no answer queued the real dialog runs.
#pragma once

#include <filesystem>
#include <vector>

#include "common/native_dialogs.h"

namespace fh_test {

struct DialogRequest {
    bool save = false;
    bool folder = false;
    std::vector<Vesmer::NativeDialogs::Filter> filters;
};

// An empty path answers as a cancelled dialog.
void queueOpenFileAnswer(const std::filesystem::path& path);
void queueSaveFileAnswer(const std::filesystem::path& path);
void queuePickFolderAnswer(const std::filesystem::path& path);
// The requests since the last call, and clears them.
std::vector<DialogRequest> takeDialogRequests();
// Forgets queued answers and recorded requests.
void resetDialogAnswers();

} // namespace fh_test
