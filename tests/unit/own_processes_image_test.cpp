// The executable of a process on a POSIX system, as Processes::image reports it.
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "platform/posix/own_processes.h"

TEST(OwnProcessesImage, ThisProcessGivesItsExecutableAndNoVersion) {
    const auto image = platform::posix::own_processes().image(static_cast<platform::Pid>(::getpid()));
    EXPECT_EQ(image.path, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_TRUE(image.file_version.empty());
}

TEST(OwnProcessesImage, AProcessThatIsNotThereGivesNothing) {
    // Above the largest pid Linux hands out (4194304).
    const auto image = platform::posix::own_processes().image(4194400);
    EXPECT_TRUE(image.path.empty());
    EXPECT_TRUE(image.file_version.empty());
}
