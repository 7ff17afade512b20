// The fault tests run in a mount namespace of their own: the file systems they mount are
// private to them and the programs they start, and cannot outlive a test that dies.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/tmpfs_mount.h"

int main(int argc, char** argv) {
    // Before anything could start a thread: a user namespace needs a single-threaded caller.
    // Without the namespace the tests that mount fail, saying why; the others run.
    const std::string failure = kestrova::testing::enter_private_mount_namespace();
    if (!failure.empty())
        std::fprintf(stderr, "cannot enter a private mount namespace: %s\n", failure.c_str());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
