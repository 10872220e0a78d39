// The main of the unit tests in the Windows build: GoogleTest's, ending the
// process at once, without exit handlers or thread-detach callbacks. With
// the OpenMP run-time linked statically, those delete its thread key while
// threads that a smaller team left behind may still be ending, and
// MinGW-w64's thread library can deadlock between the two (under Wine, one
// run in six of the tests that shrink the team hung at exit after passing).
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
