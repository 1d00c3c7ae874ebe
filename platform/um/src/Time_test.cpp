#include <windows.h>

#include <mmsystem.h>

#include <core/Clock.h>
#include <tessel/um/Control.h>

#include <gtest/gtest.h>

namespace
{

TEST(Time, VirtualTimeReachesUserMode)
{
    tessel::core::VirtualTimeScope time;
    const DWORD startMs = timeGetTime();
    LARGE_INTEGER startCounter, frequency;
    ASSERT_TRUE(QueryPerformanceCounter(&startCounter));
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    const DWORD startTicks = GetTickCount();

    time.Advance(250 * tessel::core::kTimePerMillisecond);
    EXPECT_EQ(timeGetTime() - startMs, 250u);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    EXPECT_EQ(counter.QuadPart - startCounter.QuadPart, frequency.QuadPart / 4);
    // The tick count moves in whole ticks of 15.625 ms: 250 ms is 16 ticks.
    EXPECT_NEAR(static_cast<double>(GetTickCount() - startTicks), 250.0, 15.625);

    // Nothing moves while the test does not move time.
    EXPECT_EQ(timeGetTime() - startMs, 250u);

    // Sleep on the driving thread lets exactly its time pass.
    Sleep(40);
    EXPECT_EQ(timeGetTime() - startMs, 290u);
    // A wait with a time-out on the driving thread does the same.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 10), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(timeGetTime() - startMs, 300u);
    CloseHandle(event);
}

TEST(Time, TimerPeriodRequestsBalance)
{
    EXPECT_EQ(tessel::um::TimerPeriodRequests(1), 0u);
    EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
    EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
    EXPECT_EQ(tessel::um::TimerPeriodRequests(1), 2u);
    EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
    EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
    EXPECT_EQ(tessel::um::TimerPeriodRequests(1), 0u);
    EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOCANDO)) << "no matching begin";
    EXPECT_EQ(timeBeginPeriod(0), static_cast<MMRESULT>(TIMERR_NOCANDO));
}

TEST(Time, SystemTimeMatchesTheFileTime)
{
    FILETIME fileTime;
    SYSTEMTIME systemTime;
    GetSystemTimeAsFileTime(&fileTime);
    GetSystemTime(&systemTime);
    const ULONGLONG ticks = (ULONGLONG(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    // Days since 1601-01-01 of the reported date, computed independently.
    auto daysFrom1601 = [](int y, int m, int d)
    {
        y -= m <= 2;
        const int era = y / 400;
        const int yoe = y - era * 400;
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return static_cast<long long>(era) * 146097 + doe - 584693; // 0000-03-01 to 1601-01-01
    };
    const long long day = static_cast<long long>(ticks / 864000000000ULL);
    EXPECT_NEAR(static_cast<double>(daysFrom1601(systemTime.wYear, systemTime.wMonth, systemTime.wDay)),
                static_cast<double>(day), 1.0);
    EXPECT_GE(systemTime.wYear, 2024);
    EXPECT_EQ(systemTime.wDayOfWeek, (day + 1) % 7) << "1601-01-01 was a Monday";
}

} // namespace
