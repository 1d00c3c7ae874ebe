// Message queues: sent, posted and input messages, WM_QUIT, WM_PAINT and WM_TIMER in Windows' retrieval
// order; SendMessage within and across threads; timers on the stand-in's clock; TranslateMessage and
// DispatchMessage.
#include "Desktop.h"
#include "Display.h"

#include "LastError.h"

#include <algorithm>

using namespace tessel::user32;
using tessel::um::Fail;

namespace
{

// A filter window also accepts messages for its descendants: the walk starts at the target and
// climbs the parent links until it meets the filter. The handle is compared before it is looked
// up, so a message whose window is already gone still matches a filter naming that same handle.
// Reads desktop.windows and parent links, so the caller must hold desktop.mutex, as Peek does.
bool WindowMatches(const Desktop& desktop, HWND filter, HWND target)
{
    if (filter == nullptr)
        return true;
    if (filter == reinterpret_cast<HWND>(-1))
        return target == nullptr; // thread messages only
    // A thread message has a null target, so the loop does not run and a real window filter
    // rejects it.
    for (HWND h = target; h != nullptr;)
    {
        if (h == filter)
            return true;
        auto it = desktop.windows.find(reinterpret_cast<uintptr_t>(h));
        if (it == desktop.windows.end())
            return false;
        h = it->second->parent;
    }
    return false;
}

// Both bounds are inclusive, and the pair 0, 0 means no filter. A call with WM_PAINT, WM_PAINT
// accepts that one message; a call with 0, 0 accepts any number, not just message 0.
bool InRange(UINT message, UINT first, UINT last)
{
    if (first == 0 && last == 0)
        return true;
    return message >= first && message <= last;
}

// The first window of the thread, parents before children, whose update region is not empty.
HWND PaintCandidate(const Desktop& desktop, const Window& window, DWORD threadId, HWND filter)
{
    // A hidden window ends the search for its whole subtree, so a visible child of a hidden parent
    // gets no WM_PAINT even when its own update region is not empty.
    if ((window.style & WS_VISIBLE) == 0)
        return nullptr;
    // The thread is checked for each window rather than once at the root, because a child may
    // belong to another thread than its parent. The search goes on into the children of a window
    // that fails this test.
    if (window.threadId == threadId && window.hasUpdate && WindowMatches(desktop, filter, window.handle))
        return window.handle;
    for (HWND child : window.children)
    {
        auto c = desktop.Find(child);
        if (!c)
            continue;
        if (HWND found = PaintCandidate(desktop, *c, threadId, filter))
            return found;
    }
    return nullptr;
}

// Answers the sends that other threads queued for this one.
bool AnswerSends(Queue& queue)
{
    // Takes one send per round and holds the mutex just for the bookkeeping before and after it.
    // The procedure runs unlocked, so it can send, post or set timers, and other threads can go on
    // queueing meanwhile.
    Desktop& desktop = Desktop::Get();
    bool answered = false;
    for (;;)
    {
        std::shared_ptr<SentMessage> sent;
        std::shared_ptr<Window> window;
        {
            std::lock_guard lock(desktop.mutex);
            if (queue.sent.empty())
                return answered;
            // This reference keeps the message alive while the procedure runs, even if the sender
            // times out and lets go of its own.
            sent = queue.sent.front();
            queue.sent.pop_front();
            window = desktop.Find(sent->window);
            // A stack, because the procedure may itself wait in Deliver and answer further sends
            // there. The innermost one is at the back, where ReplyMessage looks for it. The raw
            // pointer stays valid because the local shared pointer outlives the matching pop.
            queue.receiving.push_back(sent.get());
        }
        // The window may have been destroyed between queueing and now; the answer is then 0 and
        // neither the call nor a procedure runs.
        LRESULT result = !window      ? 0
                         : sent->call ? sent->call()
                                      : CallProcedure(window, sent->message, sent->wParam, sent->lParam);
        {
            std::lock_guard lock(desktop.mutex);
            queue.receiving.pop_back();
            // Done is already set when the procedure called ReplyMessage or the sender gave up
            // waiting. The earlier outcome then stands and the procedure's return value is
            // dropped.
            if (!sent->done)
            {
                sent->result = result;
                sent->done = true;
                tessel::core::SignalObject(&sent->completed.header);
            }
        }
        answered = true;
    }
}

// Brings the queue's key and button state up to date when an input message is removed, not when it
// arrives. A program that reads several queued keys late thus still sees, for each one, the state
// that belonged to it. The caller must hold desktop.mutex.
void ApplyInput(Queue& queue, const QueuedMessage& entry)
{
    const MSG& msg = entry.msg;
    queue.messageTime = msg.time;
    queue.messagePos = msg.pt;
    // Kept for TranslateMessage, which gets just the MSG and finds the character of a VK_PACKET
    // key here. The next input message removed overwrites it.
    queue.packetUnit = entry.packetUnit;
    switch (msg.message)
    {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
        // The extended-key flag is bit 24 of lParam, which is a bit of its high word.
        ApplyKey(queue.keyState, static_cast<BYTE>(msg.wParam),
                 msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN,
                 (HIWORD(msg.lParam) & KF_EXTENDED) != 0);
        break;
    case WM_LBUTTONDOWN:
    // A double click arrives in place of the second button-down message, so it must mark the
    // button as pressed too.
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        // The high bit means held down. The other bits of the entry are kept here and when the
        // button is released, where 0x7F clears just the high bit.
        queue.keyState[VK_LBUTTON] |= 0x80;
        break;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
        queue.keyState[VK_LBUTTON] &= 0x7F;
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
        queue.keyState[VK_RBUTTON] |= 0x80;
        break;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP:
        queue.keyState[VK_RBUTTON] &= 0x7F;
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONDBLCLK:
        queue.keyState[VK_MBUTTON] |= 0x80;
        break;
    case WM_MBUTTONUP:
    case WM_NCMBUTTONUP:
        queue.keyState[VK_MBUTTON] &= 0x7F;
        break;
    default:
        break;
    }
}

// Looks for one message in a fixed order: sends from other threads are answered first, then posted
// messages, input, quit, paint and timers are tried. The first match is copied to out and ends the
// search. Paint and timer messages are not stored anywhere; they are built on demand from the
// windows' and timers' state. Returns false, with out untouched, when nothing matches.
bool Peek(MSG* out, HWND filter, UINT first, UINT last, UINT flags)
{
    auto queue = CurrentQueue();
    Desktop& desktop = Desktop::Get();
    // Runs before the search, so input that it adds to this queue can be found in the same call.
    // There may be no display at all.
    if (Display* display = desktop.display)
        display->Pump();
    // Must come before the lock is taken, since it locks the mutex itself and runs window
    // procedures. Sends are answered whatever the filters say and even under PM_NOREMOVE.
    AnswerSends(*queue);
    const bool remove = (flags & PM_REMOVE) != 0;
    std::lock_guard lock(desktop.mutex);
    for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it)
    {
        if (InRange(it->msg.message, first, last) && WindowMatches(desktop, filter, it->msg.hwnd))
        {
            *out = it->msg;
            // GetMessageTime and GetMessagePos describe the last message removed, so a mere look
            // leaves them alone. The values are read before the erase, which ends the life of the
            // entry.
            if (remove)
            {
                queue->messageTime = it->msg.time;
                queue->messagePos = it->msg.pt;
                queue->posted.erase(it);
            }
            return true;
        }
    }
    for (auto it = queue->input.begin(); it != queue->input.end(); ++it)
    {
        if (InRange(it->msg.message, first, last) && WindowMatches(desktop, filter, it->msg.hwnd))
        {
            *out = it->msg;
            if (remove)
            {
                // State changes come before the erase because the entry is passed by reference.
                ApplyInput(*queue, *it);
                queue->input.erase(it);
            }
            return true;
        }
    }
    // Neither the window filter nor the range is applied here, so a loop that asks for one kind of
    // message still learns that it should end. A WM_QUIT posted with PostThreadMessageW is
    // different: it is an ordinary entry in the posted list and is filtered like the others there.
    if (queue->quitPosted)
    {
        *out =
            MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0, GetTickCount(), desktop.cursorPos};
        // A flag rather than a list entry, so two calls of PostQuitMessage before the retrieval
        // give one WM_QUIT, with the later exit code.
        if (remove)
            queue->quitPosted = false;
        return true;
    }
    // PM_REMOVE changes nothing here: the same WM_PAINT comes back on the next call until the
    // update region is empty. A program that never validates therefore keeps getting it, and
    // timers, which come after it, have to wait.
    if (InRange(WM_PAINT, first, last))
    {
        // Each top-level window is the root of one search, so all of its subtree is tried before
        // the next one in the list.
        for (HWND top : desktop.topLevel)
        {
            auto window = desktop.Find(top);
            if (!window)
                continue;
            if (HWND paint = PaintCandidate(desktop, *window, queue->threadId, filter))
            {
                *out = MSG{paint, WM_PAINT, 0, 0, GetTickCount(), desktop.cursorPos};
                return true;
            }
        }
    }
    if (InRange(WM_TIMER, first, last) || InRange(WM_SYSTIMER_VALUE, first, last))
    {
        for (auto& [key, timer] : desktop.timers)
        {
            // System timers have a message number of their own, so a filter can let one kind
            // through without the other.
            const UINT message = timer.system ? WM_SYSTIMER_VALUE : WM_TIMER;
            // WindowMatches also decides on thread timers here: their window is null, so they pass
            // with no filter or with -1 but not with a window filter.
            if (timer.threadId != queue->threadId || !timer.due || !InRange(message, first, last) ||
                !WindowMatches(desktop, filter, timer.window))
                continue;
            *out = MSG{timer.window,   message,          timer.id, reinterpret_cast<LPARAM>(timer.proc),
                       GetTickCount(), desktop.cursorPos};
            // Clearing the flag is what removes the message. The schedule is not touched, so the
            // next period sets it again.
            if (remove)
                timer.due = false;
            return true;
        }
    }
    return false;
}

// Sleeps until there may be something to do. The outcome is not reported, so callers loop and test
// their own condition again after it returns.
void Wait(Queue& queue, std::shared_ptr<SentMessage> const* awaited, tessel::core::Deadline deadline)
{
    if (awaited != nullptr)
    {
        // A sender waits on its answer and on its own queue at once. With the answer alone, two
        // threads that send to each other would both sleep until a deadline, or for good without
        // one.
        tessel::core::DispatcherHeader* objects[] = {&(*awaited)->completed.header, &queue.wake.header};
        tessel::core::WaitForObjects(objects, 2, false, deadline);
    }
    else
        tessel::core::WaitForObject(&queue.wake.header, deadline);
}

// Declared early because the two functions need each other: an expiry schedules the next one.
void TimerExpired(uint64_t key);

void ScheduleTimer(Desktop& desktop, Timer& timer)
{
    // The callback carries the key, not a reference to the timer, because the timer may be killed
    // or replaced before the clock calls back.
    const uint64_t key = timer.key;
    timer.schedule = tessel::core::Clock::Get().Schedule(timer.nextDue, [key] { TimerExpired(key); });
    (void)desktop;
}

void TimerExpired(uint64_t key)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto it = desktop.timers.find(key);
    // The timer was killed after the clock had already started this callback; nothing is scheduled
    // again.
    if (it == desktop.timers.end())
        return;
    Timer& timer = it->second;
    timer.due = true; // one WM_TIMER however many periods passed
    // The next time is counted from the planned one, not from now, so small delays do not add up.
    // With a period of 33 ms, an expiry planned for 33 that runs at 35 plans the next for 66.
    timer.nextDue += static_cast<tessel::core::Time>(timer.period) * tessel::core::kTimePerMillisecond;
    const tessel::core::Time now = tessel::core::Clock::Get().Now();
    // When a whole period or more was missed, counting restarts from now instead of replaying the
    // backlog. With 33 ms and a callback at 100, the planned 66 is already past, so the next is at
    // 133.
    if (timer.nextDue <= now)
        timer.nextDue =
            now + static_cast<tessel::core::Time>(timer.period) * tessel::core::kTimePerMillisecond;
    ScheduleTimer(desktop, timer);
    if (auto queue = desktop.QueueOf(timer.threadId))
        WakeQueue(*queue);
}

} // namespace

namespace tessel::user32
{

namespace
{

// Delivers a message (or a call) to its window's thread: directly on this thread, else queued to the
// window's thread while this one keeps answering sends made to it.
LRESULT Deliver(const std::shared_ptr<SentMessage>& sent, UINT timeoutMs, bool* timedOut)
{
    // On the same thread this is a plain call. Otherwise the message goes into the target queue,
    // and this thread loops until AnswerSends or ReplyMessage over there marks it done or the
    // deadline passes.
    Desktop& desktop = Desktop::Get();
    auto queue = CurrentQueue();
    std::shared_ptr<Window> window;
    std::shared_ptr<Queue> target;
    {
        std::lock_guard lock(desktop.mutex);
        window = desktop.Find(sent->window);
        if (!window)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, LRESULT{0});
        // A null target marks the same-thread case. The call itself waits until the lock is
        // released further down.
        if (window->threadId == queue->threadId)
            target = nullptr;
        else
        {
            target = window->queue;
            // The window's thread no longer takes messages. The result is 0 and, unlike for an
            // unknown window, no error is set here.
            if (!target || !target->alive)
                return 0;
            if (sent->message == WM_COPYDATA && sent->lParam != 0 && !sent->call)
            {
                // The receiver gets its own copy of exactly cbData bytes, valid while it handles the message.
                const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(sent->lParam);
                const auto* bytes = static_cast<const BYTE*>(data->lpData);
                // With a null data pointer the copy is empty whatever cbData says, and the
                // receiver is then told 0 bytes. Pointers carried by other messages are passed on
                // as they are.
                sent->copyData.assign(bytes, bytes + (bytes != nullptr ? data->cbData : 0));
                sent->copy = COPYDATASTRUCT{data->dwData, static_cast<DWORD>(sent->copyData.size()),
                                            sent->copyData.empty() ? nullptr : sent->copyData.data()};
                // The structure and its bytes live inside the sent message, which the receiver
                // holds while it works, so they stay valid even if this thread times out and
                // returns.
                sent->lParam = reinterpret_cast<LPARAM>(&sent->copy);
            }
            // Must happen before the message is queued, since the receiver may signal the event as
            // soon as the mutex is free.
            tessel::core::InitializeEvent(&sent->completed.header, false, false);
            target->sent.push_back(sent);
        }
    }
    // The lock is released by now, so the procedure can send again or destroy its window; the
    // local shared pointer keeps the window object alive until the call returns. The timeout has
    // no effect on this path.
    if (!target)
        return sent->call ? sent->call() : CallProcedure(window, sent->message, sent->wParam, sent->lParam);
    WakeQueue(*target);
    // Fixed once, before the loop, so the limit covers the whole wait and does not start anew
    // after each nested send.
    const auto deadline = timeoutMs == INFINITE_TIMEOUT
                              ? tessel::core::Deadline::Infinite()
                              : tessel::core::Deadline::After(static_cast<tessel::core::Time>(timeoutMs) *
                                                              tessel::core::kTimePerMillisecond);
    for (;;)
    {
        {
            std::lock_guard lock(desktop.mutex);
            if (sent->done)
                return sent->result;
        }
        // While waiting for the answer, this thread answers sends made to it, as Windows does.
        if (AnswerSends(*queue))
            continue;
        // Reached after a round that answered nothing. A round that did answer starts over, so a
        // finished reply is found before the deadline is tested.
        if (!deadline.IsInfinite() && tessel::core::Clock::Get().Now() >= deadline.at)
        {
            std::lock_guard lock(desktop.mutex);
            // The answer may have come in since the check at the top of the loop. Testing again
            // under the same lock that gives up makes exactly one side win.
            if (sent->done)
                return sent->result;
            sent->done = true; // the receiver's answer is dropped
            // Removes the message if the receiver has not taken it yet, so its procedure never
            // runs. If it is already being handled, it is no longer in the list and this does
            // nothing.
            std::erase(target->sent, sent);
            if (timedOut != nullptr)
                *timedOut = true;
            return Fail(ERROR_TIMEOUT, LRESULT{0});
        }
        Wait(*queue, &sent, deadline);
    }
}

} // namespace

// Returns the procedure's answer, or 0 with the last error set when the window is unknown or time
// runs out. As 0 is also a valid answer, timedOut tells a timeout apart; it may be null when the
// caller does not care.
LRESULT Send(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs, bool* timedOut)
{
    if (IsOtherProcessWindow(hWnd))
    {
        LRESULT result = 0;
        DWORD error = ERROR_SUCCESS;
        if (AskOtherProcess(hWnd, OtherProcessCall::Send, Msg, wParam, lParam, timeoutMs, &result, &error))
            return result;
        // The other process reports a timeout as an error code; it is turned into the same flag
        // that Deliver sets, so callers need not know where the window lives.
        if (error == ERROR_TIMEOUT && timedOut != nullptr)
            *timedOut = true;
        return Fail(error, LRESULT{0});
    }
    // Shared because either side may let go first: after a timeout the receiver can still be
    // working on it.
    auto sent = std::make_shared<SentMessage>();
    sent->window = hWnd;
    sent->message = Msg;
    sent->wParam = wParam;
    sent->lParam = lParam;
    return Deliver(sent, timeoutMs, timedOut);
}

// Uses the path of a sent message to run a function on the thread that owns the window, or
// directly if that is this one. The wait has no time limit. If the window is not found the
// function does not run and the result is 0 with an error set.
LRESULT RunOnWindowThread(HWND window, std::function<LRESULT()> call)
{
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->call = std::move(call);
    return Deliver(sent, INFINITE_TIMEOUT, nullptr);
}

// Lets a thread that is busy with something else serve waiting senders without taking a posted
// message or input off its queue.
void AnswerSentMessages()
{
    AnswerSends(*CurrentQueue());
}

// Takes no lock itself. Peek walks the same list under desktop.mutex, so the caller must hold that
// mutex here.
void PostInput(Queue& queue, const QueuedMessage& message)
{
    queue.input.push_back(message);
    WakeQueue(queue);
}

} // namespace tessel::user32

extern "C" LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == HWND_BROADCAST)
    {
        std::vector<HWND> tops;
        {
            std::lock_guard lock(Desktop::Get().mutex);
            // The list is copied because procedures run during the loop and may create or destroy
            // top-level windows. One destroyed before its turn just makes its own Send fail.
            tops = Desktop::Get().topLevel;
        }
        for (HWND top : tops)
            Send(top, Msg, wParam, lParam, INFINITE_TIMEOUT, nullptr);
        return 0;
    }
    return Send(hWnd, Msg, wParam, lParam, INFINITE_TIMEOUT, nullptr);
}

extern "C" LRESULT WINAPI SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT,
                                              UINT uTimeout, PDWORD_PTR lpdwResult)
{
    // Tested up front because Send returns 0 for an unknown window without setting timedOut, which
    // would be taken for success below.
    if (!IsWindow(hWnd))
        return Fail(ERROR_INVALID_WINDOW_HANDLE, LRESULT{0});
    bool timedOut = false;
    const LRESULT result = Send(hWnd, Msg, wParam, lParam, uTimeout, &timedOut);
    // On a timeout the caller's result variable is left as it was. Otherwise the return value 1
    // says that the send ended, and the procedure's answer, which may itself be 0, goes through
    // lpdwResult.
    if (timedOut)
        return 0;
    if (lpdwResult != nullptr)
        *lpdwResult = static_cast<DWORD_PTR>(result);
    return 1;
}

extern "C" BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    Desktop& desktop = Desktop::Get();
    std::shared_ptr<Queue> queue;
    {
        std::lock_guard lock(desktop.mutex);
        queue = desktop.QueueOf(idThread);
        if (!queue)
            return Fail(ERROR_INVALID_THREAD_ID, FALSE);
        // The null window marks a thread message. Time and cursor position are those of the
        // posting, and they become the values of GetMessageTime and GetMessagePos once the message
        // is removed.
        queue->posted.push_back(
            QueuedMessage{MSG{nullptr, Msg, wParam, lParam, GetTickCount(), desktop.cursorPos}});
    }
    // The shared pointer keeps the queue alive for this call after the lock is gone.
    WakeQueue(*queue);
    return TRUE;
}

extern "C" BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == nullptr)
        return PostThreadMessageW(GetCurrentThreadId(), Msg, wParam, lParam);
    Desktop& desktop = Desktop::Get();
    if (hWnd == HWND_BROADCAST)
    {
        std::vector<HWND> tops;
        {
            std::lock_guard lock(desktop.mutex);
            tops = desktop.topLevel;
        }
        // Each post goes through the full path again, so every window's message lands on its own
        // thread's queue. Failures of single windows are ignored.
        for (HWND top : tops)
            PostMessageW(top, Msg, wParam, lParam);
        return TRUE;
    }
    if (IsOtherProcessWindow(hWnd))
    {
        LRESULT result = 0;
        DWORD error = ERROR_SUCCESS;
        if (!AskOtherProcess(hWnd, OtherProcessCall::Post, Msg, wParam, lParam, 0, &result, &error))
            return Fail(error, FALSE);
        // For a post, the answer that comes back is the other side's BOOL.
        return static_cast<BOOL>(result);
    }
    std::shared_ptr<Queue> queue;
    {
        std::lock_guard lock(desktop.mutex);
        auto window = desktop.Find(hWnd);
        if (!window)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
        queue = window->queue;
        // A window whose thread has stopped taking messages counts as an invalid handle, so the
        // caller learns that nothing was queued.
        if (!queue || !queue->alive)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
        queue->posted.push_back(
            QueuedMessage{MSG{hWnd, Msg, wParam, lParam, GetTickCount(), desktop.cursorPos}});
    }
    WakeQueue(*queue);
    return TRUE;
}

// Raises a flag instead of adding a message, so WM_QUIT comes out after posted messages and input,
// even those that arrive later than this call.
extern "C" void WINAPI PostQuitMessage(int nExitCode)
{
    auto queue = CurrentQueue();
    {
        std::lock_guard lock(Desktop::Get().mutex);
        queue->quitPosted = true;
        queue->quitCode = nExitCode;
    }
    WakeQueue(*queue);
}

extern "C" BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                    UINT wRemoveMsg)
{
    if (lpMsg == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // Of the flags, Peek looks at the PM_REMOVE bit alone.
    return Peek(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg) ? TRUE : FALSE;
}

extern "C" BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    // The error value is -1, which is neither zero nor TRUE: a loop that tests just for nonzero
    // takes it for a message.
    if (lpMsg == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, -1);
    auto queue = CurrentQueue();
    // Being woken does not mean that a fitting message is there: the wake may be for a send, which
    // Peek answers, or for a message outside the filter. So the search is repeated after each
    // wait.
    while (!Peek(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE))
        Wait(*queue, nullptr, tessel::core::Deadline::Infinite());
    // FALSE ends the usual message loop. The WM_QUIT is still written to lpMsg, with the exit code
    // in wParam.
    return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

extern "C" BOOL WINAPI WaitMessage(void)
{
    auto queue = CurrentQueue();
    MSG msg;
    // Nothing is taken off the queue, so the message found here is the caller's to retrieve. One
    // that is already waiting ends the call at once. Sends are still answered on the way, but they
    // do not end the wait.
    while (!Peek(&msg, nullptr, 0, 0, PM_NOREMOVE))
        Wait(*queue, nullptr, tessel::core::Deadline::Infinite());
    return TRUE;
}

extern "C" BOOL WINAPI TranslateMessage(const MSG* lpMsg)
{
    if (lpMsg == nullptr)
        return FALSE;
    const UINT message = lpMsg->message;
    // A key release counts as translated but makes no character. Messages that are not about keys
    // give FALSE.
    if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN)
        return message == WM_KEYUP || message == WM_SYSKEYUP;
    auto queue = CurrentQueue();
    WCHAR unit = 0;
    {
        // The key state is that of the last input message removed, so this must run before the
        // next one is retrieved; otherwise Shift or the packet's character could belong to a later
        // key.
        std::lock_guard lock(Desktop::Get().mutex);
        unit = lpMsg->wParam == VK_PACKET ? queue->packetUnit
                                          : CharacterOfKey(static_cast<BYTE>(lpMsg->wParam), queue->keyState);
    }
    // A unit of 0 means that the key has no character. The character is posted, and Peek tries
    // posted messages before input, so WM_CHAR is retrieved ahead of the key's WM_KEYUP even when
    // that is already queued.
    if (unit != 0 && lpMsg->hwnd != nullptr)
        PostMessageW(lpMsg->hwnd, message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, unit, lpMsg->lParam);
    return TRUE;
}

extern "C" LRESULT WINAPI DispatchMessageW(const MSG* lpMsg)
{
    if (lpMsg == nullptr)
        return 0;
    Desktop& desktop = Desktop::Get();
    // A timer without a procedure has lParam 0 and goes to its window's procedure like other
    // messages.
    if ((lpMsg->message == WM_TIMER || lpMsg->message == WM_SYSTIMER_VALUE) && lpMsg->lParam != 0)
    {
        // Only a procedure that a live timer names is called.
        TIMERPROC proc = nullptr;
        {
            std::lock_guard lock(desktop.mutex);
            for (const auto& [key, timer] : desktop.timers)
            {
                // Procedure, window and id must all agree. A WM_TIMER retrieved before its timer
                // was killed, or one that a program posted with a made-up address, finds no match
                // and is dropped with 0.
                if (reinterpret_cast<LPARAM>(timer.proc) == lpMsg->lParam && timer.window == lpMsg->hwnd &&
                    timer.id == lpMsg->wParam)
                    proc = timer.proc;
            }
        }
        // Called outside the lock through a copied pointer, so the procedure can set timers or
        // kill the very one it was called for.
        if (proc != nullptr)
            CallBackIntoProgram("timer procedure", lpMsg->hwnd, lpMsg->message,
                                [&] { proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, GetTickCount()); });
        return 0;
    }
    std::shared_ptr<Window> window;
    {
        std::lock_guard lock(desktop.mutex);
        window = desktop.Find(lpMsg->hwnd);
        if (!window)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, LRESULT{0});
        // A window procedure runs on the thread that made the window; a message for another
        // thread's window is refused instead of being passed over.
        if (window->threadId != GetCurrentThreadId())
            return Fail(ERROR_MESSAGE_SYNC_ONLY, LRESULT{0});
    }
    return CallProcedure(window, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

extern "C" LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                                          LPARAM lParam)
{
    return lpPrevWndFunc != nullptr ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

extern "C" BOOL WINAPI InSendMessage(void)
{
    auto queue = CurrentQueue();
    std::lock_guard lock(Desktop::Get().mutex);
    // Direct calls on the same thread are never entered in this list, so a procedure reached by
    // its own thread's SendMessage gets FALSE, unless an outer send from another thread is still
    // being handled.
    return queue->receiving.empty() ? FALSE : TRUE;
}

extern "C" BOOL WINAPI ReplyMessage(LRESULT lResult)
{
    auto queue = CurrentQueue();
    std::lock_guard lock(Desktop::Get().mutex);
    // Fails outside of a send from another thread, and also when that send was already replied to
    // or its sender has timed out.
    if (queue->receiving.empty() || queue->receiving.back()->done)
        return FALSE;
    SentMessage* sent = queue->receiving.back();
    sent->result = lResult;
    sent->done = true;
    // The sender can go on from here while the procedure is still running. AnswerSends later sees
    // done and ignores what the procedure returns.
    tessel::core::SignalObject(&sent->completed.header);
    return TRUE;
}

extern "C" LONG WINAPI GetMessageTime(void)
{
    auto queue = CurrentQueue();
    std::lock_guard lock(Desktop::Get().mutex);
    return static_cast<LONG>(queue->messageTime);
}

extern "C" DWORD WINAPI GetMessagePos(void)
{
    auto queue = CurrentQueue();
    std::lock_guard lock(Desktop::Get().mutex);
    // x goes into the low word and y into the high word, each cut to 16 bits. Left of the primary
    // screen, x = -5 becomes 0xFFFB, so callers must read the words as signed.
    return static_cast<DWORD>(
        MAKELONG(static_cast<WORD>(queue->messagePos.x), static_cast<WORD>(queue->messagePos.y)));
}

extern "C" UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString)
{
    if (lpString == nullptr || lpString[0] == 0)
        return Fail(ERROR_INVALID_PARAMETER, 0u);
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    std::wstring key;
    // Names differing just in the case of a to z share one number: "Foo" and "FOO" both give the
    // key "FOO". Other letters are compared as they are.
    for (const WCHAR* p = lpString; *p != 0; ++p)
        key.push_back(*p >= L'a' && *p <= L'z' ? static_cast<WCHAR>(*p - 32) : *p);
    // A known name returns its earlier number. For a new one the 0 is a placeholder, replaced
    // before the lock is released.
    auto [it, added] = desktop.registeredMessages.try_emplace(key, 0u);
    if (added)
        it->second = desktop.nextAtom++;
    return it->second;
}

extern "C" UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    auto queue = CurrentQueue();
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    if (hWnd != nullptr)
    {
        auto window = desktop.Find(hWnd);
        if (!window)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, UINT_PTR{0});
        // The timer's messages go to the calling thread's queue, so the window must belong to that
        // thread.
        if (window->threadId != queue->threadId)
            return Fail(ERROR_ACCESS_DENIED, UINT_PTR{0});
    }
    // Requests outside the allowed range are corrected, not refused: an interval of 0 becomes
    // USER_TIMER_MINIMUM.
    uElapse = std::clamp<UINT>(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    if (hWnd == nullptr)
    {
        // Thread timers get an id of their own unless the caller names one it owns.
        bool known = false;
        for (const auto& [key, timer] : desktop.timers)
            known = known ||
                    (timer.window == nullptr && timer.threadId == queue->threadId && timer.id == nIDEvent);
        // Derived from the key counter, which grows with each timer set here. If the counter
        // stands at 5, the id is 0x7F05, whatever the caller passed.
        if (!known)
            nIDEvent = static_cast<UINT_PTR>(0x7F00 + desktop.nextTimerKey);
    }
    // Setting a timer that exists replaces it, with a new period and a full wait from now. A
    // WM_TIMER that was due but not yet retrieved goes with the old entry. System timers are left
    // alone even if the id is the same.
    for (auto it = desktop.timers.begin(); it != desktop.timers.end(); ++it)
    {
        if (it->second.window == hWnd && it->second.id == nIDEvent &&
            it->second.threadId == queue->threadId && !it->second.system)
        {
            tessel::core::Clock::Get().Cancel(it->second.schedule);
            desktop.timers.erase(it);
            break;
        }
    }
    Timer timer;
    // A new key each time: a late expiry of the replaced timer looks for the old key and finds
    // nothing.
    timer.key = desktop.nextTimerKey++;
    timer.window = hWnd;
    timer.threadId = queue->threadId;
    timer.id = nIDEvent;
    timer.period = uElapse;
    timer.proc = lpTimerFunc;
    timer.nextDue = tessel::core::Clock::Get().Now() +
                    static_cast<tessel::core::Time>(uElapse) * tessel::core::kTimePerMillisecond;
    // The schedule handle must be written to the stored entry, not to the local copy, or a later
    // Cancel could not find it.
    Timer& stored = desktop.timers.emplace(timer.key, timer).first->second;
    ScheduleTimer(desktop, stored);
    // 0 would mean failure, so a window timer with id 0 reports 1. The timer itself keeps 0, which
    // is what WM_TIMER carries and what KillTimer must be given.
    return hWnd != nullptr && nIDEvent == 0 ? 1 : nIDEvent;
}

extern "C" BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    const DWORD thread = GetCurrentThreadId();
    // A window's timer can be killed from any thread here, while a thread timer, which has no
    // window to tell it apart, must belong to the caller. The due flag is erased with the entry,
    // so no WM_TIMER is built for it afterwards.
    for (auto it = desktop.timers.begin(); it != desktop.timers.end(); ++it)
    {
        if (it->second.window == hWnd && it->second.id == uIDEvent && !it->second.system &&
            (hWnd != nullptr || it->second.threadId == thread))
        {
            tessel::core::Clock::Get().Cancel(it->second.schedule);
            desktop.timers.erase(it);
            return TRUE;
        }
    }
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
}
