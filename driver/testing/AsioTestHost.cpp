/*
 * Plays the host of a double-buffered ASIO stream against the driver, over memory supplied by the
 * test. Map and SetEvents hand the driver the buffer addresses and the two events; each Switch
 * then waits for an event, collects input, writes the next output and reports the half done. The
 * output is a numbered signal, so HeardPlayedSignal can find it again in the collected input and
 * tell whether frames were lost or repeated.
 */
#include "testing/AsioTestHost.h"

#include "interface/ControlPropertyRecords.h"
#include "interface/ControlPropertySets.h"

#include <cstring>
#include <type_traits>

namespace tessel::control_test
{

namespace
{

constexpr ULONG Id(AsioStreamProperty property)
{
    return static_cast<ULONG>(property);
}

} // namespace

AsioTestHost::AsioTestHost(Client& client, LONG* memory, ULONG frames) : m_client(client), m_frames(frames)
{
    // Each half of a channel is one run of frames samples: input half 1, channel 0 starts at 2 *
    // frames, and output half 0, channel 0 at 4 * frames. The memory stays the caller's and is not
    // freed here.
    for (ULONG half = 0; half < 2; ++half)
    {
        for (ULONG channel = 0; channel < 2; ++channel)
        {
            m_inputs[half][channel] = memory + ((half * 2 + channel) * frames);
            m_outputs[half][channel] = memory + ((4 + half * 2 + channel) * frames);
        }
    }
    std::memset(memory, 0, 8 * frames * sizeof(LONG));
    // Auto-reset events: the wait in Switch consumes the signal it returns for.
    m_events[0] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_events[1] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

AsioTestHost::~AsioTestHost()
{
    CloseHandle(m_events[0]);
    CloseHandle(m_events[1]);
}

LONG AsioTestHost::Played(uint64_t frame, ULONG channel)
{
    // Adding 1 makes frame 0 give 0x100 and 0x200, distinct from silence. The counter wraps after
    // 2^24 samples, which is 8388608 frames.
    return static_cast<LONG>(static_cast<ULONG>(((2 * frame + channel + 1) & 0xFFFFFF) << 8));
}

DWORD AsioTestHost::Map(bool caller32)
{
    return caller32 ? MapAs<BufferTableRecord32>() : MapAs<BufferTableRecord>();
}

DWORD AsioTestHost::SetEvents(bool caller32)
{
    UCHAR record[16] = {};
    if (caller32)
    {
        // Windows handles have 32 significant bits, so the narrowing loses nothing. The record's
        // last 8 bytes stay zero.
        const ULONG handles[2] = {static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(m_events[0])),
                                  static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(m_events[1]))};
        std::memcpy(record, handles, sizeof(handles));
    }
    else
    {
        const ULONGLONG handles[2] = {reinterpret_cast<ULONG_PTR>(m_events[0]),
                                      reinterpret_cast<ULONG_PTR>(m_events[1])};
        std::memcpy(record, handles, sizeof(handles));
    }
    return m_client.Property(AsioSet, Id(AsioStreamProperty::BufferEvents), KSPROPERTY_TYPE_SET, record,
                             sizeof(record));
}

bool AsioTestHost::Switch()
{
    const DWORD wait = WaitForMultipleObjects(2, m_events, FALSE, 2000);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_OBJECT_0 + 1)
    {
        return false;
    }
    // The index of the signalled event is the half the driver has moved to: event 0 leaves half 1
    // to process.
    const ULONG half = 1 - (wait - WAIT_OBJECT_0);
    for (ULONG i = 0; i < m_frames; ++i)
    {
        m_captured.push_back(m_inputs[half][0][i]);
        m_captured.push_back(m_inputs[half][1][i]);
        m_outputs[half][0][i] = Played(m_played, 0);
        m_outputs[half][1][i] = Played(m_played, 1);
        ++m_played;
    }
    ++m_switches;
    if (m_client.SetUlong(AsioSet, Id(AsioStreamProperty::BufferDone), half) != ERROR_SUCCESS)
    {
        // The flags are read only after a refused report, and they accumulate over the switches.
        m_statusFlags |= m_client.GetUlong(AsioSet, Id(AsioStreamProperty::StatusFlags));
    }
    return true;
}

bool AsioTestHost::HeardPlayedSignal(uint64_t frames) const
{
    for (size_t start = 0; start + 2 <= m_captured.size(); start += 2)
    {
        if (m_captured[start] == 0)
        {
            continue;
        }
        // Inverts Played for channel 0: 0x100 gives counter 1 and frame 0. The unsigned cast keeps
        // the shift from copying the sign bit down.
        const uint64_t first = ((static_cast<ULONG>(m_captured[start]) >> 8) - 1) / 2;
        uint64_t n = 0;
        while (start + 2 * n + 1 < m_captured.size() && m_captured[start + 2 * n] == Played(first + n, 0) &&
               m_captured[start + 2 * n + 1] == Played(first + n, 1))
        {
            ++n;
        }
        // The run at the first non-zero sample decides; a later, longer run is not looked for.
        return n >= frames;
    }
    return false;
}

// A 32-bit caller's addresses are 32 bits wide.
template <class Table> DWORD AsioTestHost::MapAs()
{
    using Address = std::remove_all_extents_t<decltype(Table::Buffers)>;
    Table in{}, out{};
    for (ULONG half = 0; half < 2; ++half)
    {
        for (ULONG channel = 0; channel < 2; ++channel)
        {
            // The record is indexed by channel first, the host's own arrays by half first.
            in.Buffers[channel][half] =
                static_cast<Address>(reinterpret_cast<ULONG_PTR>(m_inputs[half][channel]));
            out.Buffers[channel][half] =
                static_cast<Address>(reinterpret_cast<ULONG_PTR>(m_outputs[half][channel]));
        }
    }
    in.HalfBytes = out.HalfBytes = m_frames * sizeof(LONG);
    const DWORD error = m_client.Property(AsioSet, Id(AsioStreamProperty::InputBuffers), KSPROPERTY_TYPE_SET,
                                          &in, sizeof(in));
    return error != ERROR_SUCCESS ? error
                                  : m_client.Property(AsioSet, Id(AsioStreamProperty::OutputBuffers),
                                                      KSPROPERTY_TYPE_SET, &out, sizeof(out));
}

} // namespace tessel::control_test
