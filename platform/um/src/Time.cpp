// Time on the core's clock, so that a test's virtual time is what user-mode code sees as well: the
// performance counter, the tick count, timeGetTime and the system time. timeBeginPeriod/timeEndPeriod keep
// the balance of resolution requests.
#include "LastError.h"

#include <core/Clock.h>
#include <tessel/um/Control.h>

#include <windows.h>

#include <mmsystem.h>
#include <profileapi.h>
#include <sysinfoapi.h>
#include <winerror.h>

#include <map>
#include <mutex>

using tessel::core::Clock;

namespace
{

constexpr UINT kMinimumPeriod = 1;
constexpr UINT kMaximumPeriod = 1000000;

std::mutex& PeriodLock()
{
    static std::mutex lock;
    return lock;
}

std::map<UINT, unsigned>& PeriodRequests()
{
    static std::map<UINT, unsigned> requests;
    return requests;
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t days, int& year, unsigned& month, unsigned& day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

} // namespace

namespace tessel::um
{
unsigned TimerPeriodRequests(UINT period)
{
    std::lock_guard lock(PeriodLock());
    auto it = PeriodRequests().find(period);
    return it == PeriodRequests().end() ? 0 : it->second;
}
} // namespace tessel::um

extern "C" BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount)
{
    if (lpPerformanceCount == nullptr)
        return tessel::um::Fail(ERROR_INVALID_PARAMETER, FALSE);
    lpPerformanceCount->QuadPart = Clock::Get().PerformanceCounter();
    return TRUE;
}

extern "C" BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency)
{
    if (lpFrequency == nullptr)
        return tessel::um::Fail(ERROR_INVALID_PARAMETER, FALSE);
    lpFrequency->QuadPart = tessel::core::kPerformanceFrequency;
    return TRUE;
}

extern "C" ULONGLONG WINAPI GetTickCount64(void)
{
    // Milliseconds, advancing in steps of the clock's tick as on Windows.
    return Clock::Get().TickCount() * tessel::core::kTimeIncrement / tessel::core::kTimePerMillisecond;
}

extern "C" DWORD WINAPI GetTickCount(void)
{
    return static_cast<DWORD>(GetTickCount64());
}

extern "C" DWORD WINAPI timeGetTime(void)
{
    return static_cast<DWORD>(Clock::Get().Now() / tessel::core::kTimePerMillisecond);
}

extern "C" MMRESULT WINAPI timeBeginPeriod(UINT uPeriod)
{
    if (uPeriod < kMinimumPeriod || uPeriod > kMaximumPeriod)
        return TIMERR_NOCANDO;
    std::lock_guard lock(PeriodLock());
    ++PeriodRequests()[uPeriod];
    return TIMERR_NOERROR;
}

extern "C" MMRESULT WINAPI timeEndPeriod(UINT uPeriod)
{
    std::lock_guard lock(PeriodLock());
    auto it = PeriodRequests().find(uPeriod);
    if (it == PeriodRequests().end())
        return TIMERR_NOCANDO; // no matching timeBeginPeriod
    if (--it->second == 0)
        PeriodRequests().erase(it);
    return TIMERR_NOERROR;
}

extern "C" VOID WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime)
{
    const auto time = static_cast<uint64_t>(Clock::Get().SystemTime());
    lpSystemTimeAsFileTime->dwLowDateTime = static_cast<DWORD>(time);
    lpSystemTimeAsFileTime->dwHighDateTime = static_cast<DWORD>(time >> 32);
}

extern "C" VOID WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime)
{
    // 100-ns units since 1601-01-01 UTC; 1601 to 1970 is 11644473600 seconds.
    const int64_t time = Clock::Get().SystemTime();
    const int64_t unixMilliseconds = time / tessel::core::kTimePerMillisecond - 11644473600000LL;
    const int64_t days =
        unixMilliseconds >= 0 ? unixMilliseconds / 86400000 : (unixMilliseconds - 86399999) / 86400000;
    const int64_t dayMilliseconds = unixMilliseconds - days * 86400000;
    int year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    lpSystemTime->wYear = static_cast<WORD>(year);
    lpSystemTime->wMonth = static_cast<WORD>(month);
    lpSystemTime->wDay = static_cast<WORD>(day);
    lpSystemTime->wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday (4)
    lpSystemTime->wHour = static_cast<WORD>(dayMilliseconds / 3600000);
    lpSystemTime->wMinute = static_cast<WORD>(dayMilliseconds / 60000 % 60);
    lpSystemTime->wSecond = static_cast<WORD>(dayMilliseconds / 1000 % 60);
    lpSystemTime->wMilliseconds = static_cast<WORD>(dayMilliseconds % 1000);
}
