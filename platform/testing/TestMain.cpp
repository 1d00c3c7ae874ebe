// The main of every test program: death tests re-run the binary so that they are safe with threads.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Reports the sanitizers make of outside libraries' own memory, not of ours; the sanitizer runtime asks the
// program for these.
extern "C" const char* __lsan_default_suppressions()
{
    // fontconfig's font patterns and sets, which the system GDI+ library keeps for the life of the process:
    // its own shutdown, which would free them, aborts inside fontconfig, so gdiplus.dll never calls it.
    return "leak:libfontconfig.so\n";
}

extern "C" const char* __tsan_default_suppressions()
{
    // Mesa's software rasteriser (swrast_dri.so) synchronises its worker threads through futexes that the
    // thread sanitizer does not see, so it reports the driver's own mutexes and buffers as raced.
    // Pango matches fonts for the system GDI+ library's text on a thread of its own and hands the result back
    // through GLib's futex-based locks, which the thread sanitizer does not see either; the strings GLib
    // copies for it on both sides are reported through GLib's own allocator.
    return "race:swrast_dri.so\n"
           "race:libpangoft2-1.0.so\n"
           "race:libglib-2.0.so\n";
}
