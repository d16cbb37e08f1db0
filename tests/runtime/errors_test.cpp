#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "events/errors.h"

namespace errors_test {

using ::testing::ExitedWithCode;

::testing::Matcher<const std::string&> exactly(const std::string& text) { return ::testing::Eq(text); }

std::vector<std::string> g_displayed;
void record_display(const std::string& message) { g_displayed.push_back(message); }

class ReportErrorTest : public ::testing::Test {
protected:
    void SetUp() override { g_displayed.clear(); }
    void TearDown() override { vornic::install_error_hooks({}); }
};

TEST_F(ReportErrorTest, WithoutDisplayHookOnlyWritesTheLine) {
    vornic::install_error_hooks({});
    ::testing::internal::CaptureStderr();
    vornic::report_error("Failed to allocate memory!");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to allocate memory!\n");
    EXPECT_TRUE(g_displayed.empty());
}

TEST_F(ReportErrorTest, DisplayHookGetsTheMessageAfterTheLine) {
    vornic::install_error_hooks({record_display});
    ::testing::internal::CaptureStderr();
    vornic::report_error("first");
    // A message with a format directive is printed as text, not as a format.
    vornic::report_error("100% %s %n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "first\n100% %s %n\n");
    EXPECT_EQ(g_displayed, (std::vector<std::string>{"first", "100% %s %n"}));
}

// A static object whose destruction would be visible on standard error; it is
// created only inside the death tests' child processes.
struct LoudAtExit {
    ~LoudAtExit() { std::fputs("static destructor ran\n", stderr); }
};
void create_loud_static() {
    static LoudAtExit loud;
    (void)loud;
}

TEST(ExitWithErrorDeathTest, PrintsTheLineAndQuickExitsWithTheStatus) {
    EXPECT_EXIT(
        {
            create_loud_static();
            std::atexit([] { std::fputs("at-exit handler ran\n", stderr); });
            vornic::exit_with_error("lib/Tarsel/vornic/src/events", 412, "vornic::sp_task_thread", 3);
        },
        ExitedWithCode(3),
        exactly("Exiting with exit status '3'. Function vornic::sp_task_thread, at file lib/Tarsel/vornic/src/events:412\n"));
}

// The same set-up with an ordinary exit shows that the check above would see a
// destructor or handler run.
TEST(ExitWithErrorDeathTest, OrdinaryExitWouldRunTheDestructors) {
    EXPECT_EXIT(
        {
            create_loud_static();
            std::exit(3);
        },
        ExitedWithCode(3), ::testing::HasSubstr("static destructor ran\n"));
}

}  // namespace
