/*
 * Serves native file dialogs from queued answers inside a test program. The linker's --wrap sends
 * calls of the three dialog functions to the __wrap_ functions at the end, which ask takeAnswer
 * first and call the __real_ function when it returns false. The queues and the request log share
 * one Answers object and its mutex, so a test may queue answers on one thread while another opens
 * a dialog.
 */
#include "support/dialog_answers.h"

#include <deque>
#include <mutex>

using Filters = std::vector<Vesmer::NativeDialogs::Filter>;

// The real dialogs, reached through the linker's --wrap.
extern "C" std::filesystem::path __real__ZN6Vesmer13NativeDialogs8openFileB5cxx11ERKSt6vectorINS0_6FilterESaIS2_EE(
    const Filters& filters);
extern "C" std::filesystem::path __real__ZN6Vesmer13NativeDialogs8saveFileB5cxx11ERKSt6vectorINS0_6FilterESaIS2_EE(
    const Filters& filters);
extern "C" std::filesystem::path __real__ZN6Vesmer13NativeDialogs10pickFolderB5cxx11Ev();

namespace fh_test {

namespace {

struct Answers {
    std::mutex mutex;
    std::deque<std::filesystem::path> open;
    std::deque<std::filesystem::path> save;
    std::deque<std::filesystem::path> folder;
    std::vector<DialogRequest> requests;
};

// Built on first use, so a caller that runs during static initialization finds it ready too.
Answers& answers() {
    static Answers instance;
    return instance;
}

// The next queued answer, or false when none is queued.
bool takeAnswer(bool save, bool folder, const Filters& filters, std::filesystem::path& answer) {
    Answers& a = answers();
    std::lock_guard lock(a.mutex);
    // Logged before the queue is looked at, so a request that goes on to the real dialog is
    // recorded as well.
    a.requests.push_back({save, folder, filters});
    // folder takes precedence over save. Each kind has its own queue, so a queued save answer is
    // not used up by an open request.
    std::deque<std::filesystem::path>& queue = folder ? a.folder : save ? a.save : a.open;
    if (queue.empty()) {
        return false;
    }
    answer = queue.front();
    queue.pop_front();
    return true;
}

} // namespace

void queueOpenFileAnswer(const std::filesystem::path& path) {
    std::lock_guard lock(answers().mutex);
    answers().open.push_back(path);
}

void queueSaveFileAnswer(const std::filesystem::path& path) {
    std::lock_guard lock(answers().mutex);
    answers().save.push_back(path);
}

void queuePickFolderAnswer(const std::filesystem::path& path) {
    std::lock_guard lock(answers().mutex);
    answers().folder.push_back(path);
}

std::vector<DialogRequest> takeDialogRequests() {
    std::lock_guard lock(answers().mutex);
    std::vector<DialogRequest> taken;
    // Swapping under the lock hands over the log and empties it in one step, so a request arriving
    // meanwhile lands in the next batch.
    taken.swap(answers().requests);
    return taken;
}

void resetDialogAnswers() {
    std::lock_guard lock(answers().mutex);
    answers().open.clear();
    answers().save.clear();
    answers().folder.clear();
    answers().requests.clear();
}

} // namespace fh_test

// The symbol must match the mangled name of openFile exactly, ABI tag included, or the linker does
// not redirect the call. takeAnswer has released its lock before the real dialog opens, so an open
// dialog does not block the queue functions.
extern "C" std::filesystem::path __wrap__ZN6Vesmer13NativeDialogs8openFileB5cxx11ERKSt6vectorINS0_6FilterESaIS2_EE(
    const Filters& filters) {
    std::filesystem::path answer;
    if (fh_test::takeAnswer(false, false, filters, answer)) {
        return answer;
    }
    return __real__ZN6Vesmer13NativeDialogs8openFileB5cxx11ERKSt6vectorINS0_6FilterESaIS2_EE(filters);
}

extern "C" std::filesystem::path __wrap__ZN6Vesmer13NativeDialogs8saveFileB5cxx11ERKSt6vectorINS0_6FilterESaIS2_EE(
    const Filters& filters) {
    std::filesystem::path answer;
    if (fh_test::takeAnswer(true, false, filters, answer)) {
        return answer;
    }
    return __real__ZN6Vesmer13NativeDialogs8saveFileB5cxx11ERKSt6vectorINS0_6FilterESaIS2_EE(filters);
}

extern "C" std::filesystem::path __wrap__ZN6Vesmer13NativeDialogs10pickFolderB5cxx11Ev() {
    std::filesystem::path answer;
    if (fh_test::takeAnswer(false, true, {}, answer)) {
        return answer;
    }
    return __real__ZN6Vesmer13NativeDialogs10pickFolderB5cxx11Ev();
}
