// The control filter from a client's side: the driver is loaded by the Plug and Play manager for the
// simulated Tessel and reached only through SetupDi, CreateFile and DeviceIoControl.
#include <windows.h>

#include <ks.h>
#include <ksmedia.h>
#include <setupapi.h>

#include <tessel/um/Control.h>

#include "interface/ControlPropertyRecords.h"
#include "testing/ControlTestClient.h"
#include "control/ControlTestRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace tessel;
using namespace tessel::control_test;

namespace
{

// Each test gets a rig of its own with a newly arrived device. Clients are locals of the test
// body, so they are closed before TearDown asks the rig to finish, and an empty string from Finish
// means that it has nothing to report.
class ControlFilterTest : public testing::Test
{
protected:
    // An ASSERT cannot be used in a constructor. A failed arrival is therefore recorded, but the
    // test body still runs.
    ControlFilterTest() { EXPECT_TRUE(m_rig.Arrived()); }
    void TearDown() override
    {
        // The 32-bit setting holds for the whole process. It is put back here because TearDown
        // also runs after a failed ASSERT; otherwise the next test would call as a 32-bit process.
        um::SetProcessIs32Bit(false);
        EXPECT_EQ(m_rig.Finish(), "");
    }

    control_test::ControlTestRig m_rig;
};

// Sends raw requests with mostly one thing wrong and checks the exact error, which shows who
// refused. A missing set, id or access gives ERROR_NOT_FOUND, a short request
// ERROR_INVALID_USER_BUFFER, a short value ERROR_INSUFFICIENT_BUFFER, and a handler that cannot
// serve the request ERROR_GEN_FAILURE.
TEST_F(ControlFilterTest, MalformedRequestsAreRefusedWithAStatus)
{
    Client client;
    ASSERT_TRUE(client.IsOpen());
    // The two lengths are what the driver is told; the buffers behind them are at least as long.
    struct Case
    {
        const char* what;
        GUID set;
        ULONG id;
        ULONG flags;
        DWORD requestLength;
        DWORD valueLength;
        DWORD error;
    };
    // Most short lengths lie one byte under the limit, as 343 for a value of 344 or 95 for a
    // request of 96. The long value and the long request succeed because the limits are minima.
    // For the buffer table 163 bytes fail at the property table, while 164 pass it and are refused
    // by the handler, since this caller is 64-bit.
    const Case cases[] = {
        {"id 3 does not exist", DeviceSet, 3, KSPROPERTY_TYPE_GET, 24, 4, ERROR_NOT_FOUND},
        {"id 6 does not exist", DeviceSet, 6, KSPROPERTY_TYPE_GET, 24, 4, ERROR_NOT_FOUND},
        {"unknown set", {1, 2, 3, {4}}, 0, KSPROPERTY_TYPE_GET, 24, 4, ERROR_NOT_FOUND},
        {"no such access", DeviceSet, 0, KSPROPERTY_TYPE_SET, 24, 344, ERROR_NOT_FOUND},
        {"neither get nor set", DeviceSet, 0, 0x40, 24, 344, ERROR_INVALID_PARAMETER},
        {"short request", DeviceSet, 0, KSPROPERTY_TYPE_GET, 16, 344, ERROR_INVALID_USER_BUFFER},
        {"short value", DeviceSet, 0, KSPROPERTY_TYPE_GET, 24, 343, ERROR_INSUFFICIENT_BUFFER},
        {"long value", DeviceSet, 0, KSPROPERTY_TYPE_GET, 24, 400, ERROR_SUCCESS},
        {"long request", DeviceSet, 4, KSPROPERTY_TYPE_GET, 40, 4, ERROR_SUCCESS},
        {"index missing", DeviceSet, 15, KSPROPERTY_TYPE_GET, 24, 12, ERROR_INVALID_USER_BUFFER},
        {"short matrix window", DeviceSet, 21, KSPROPERTY_TYPE_SET, 24, 32783, ERROR_INSUFFICIENT_BUFFER},
        {"short class request", UsbSet, 0, KSPROPERTY_TYPE_GET, 95, 128, ERROR_INVALID_USER_BUFFER},
        {"short class data", UsbSet, 0, KSPROPERTY_TYPE_GET, 96, 127, ERROR_INSUFFICIENT_BUFFER},
        {"unsupported", AsioSet, 2, KSPROPERTY_TYPE_GET, 24, 4, ERROR_GEN_FAILURE},
        {"unsupported set", AsioSet, 2, KSPROPERTY_TYPE_SET, 24, 4, ERROR_GEN_FAILURE},
        {"short channel info", AsioSet, 16, KSPROPERTY_TYPE_GET, 32, 131, ERROR_INSUFFICIENT_BUFFER},
        {"ASIO id 21 does not exist", AsioSet, 21, KSPROPERTY_TYPE_GET, 24, 4, ERROR_NOT_FOUND},
        {"running is read only", AsioSet, 1, KSPROPERTY_TYPE_SET, 24, 4, ERROR_NOT_FOUND},
        {"buffers are set only", AsioSet, 3, KSPROPERTY_TYPE_GET, 24, 328, ERROR_NOT_FOUND},
        {"short buffer table", AsioSet, 3, KSPROPERTY_TYPE_SET, 24, 163, ERROR_INSUFFICIENT_BUFFER},
        {"64-bit table of 32-bit length", AsioSet, 4, KSPROPERTY_TYPE_SET, 24, 164,
         ERROR_INSUFFICIENT_BUFFER},
        {"short buffer events", AsioSet, 5, KSPROPERTY_TYPE_SET, 24, 15, ERROR_INSUFFICIENT_BUFFER},
        {"short sample position", AsioSet, 15, KSPROPERTY_TYPE_GET, 24, 15, ERROR_INSUFFICIENT_BUFFER},
        {"short wait", AsioSet, 13, KSPROPERTY_TYPE_GET, 24, 23, ERROR_INSUFFICIENT_BUFFER},
        {"short latencies", AsioSet, 19, KSPROPERTY_TYPE_GET, 24, 7, ERROR_INSUFFICIENT_BUFFER},
        {"short rate state", DeviceSet, 14, KSPROPERTY_TYPE_GET, 24, 15, ERROR_INSUFFICIENT_BUFFER},
        {"buffer size without value", DeviceSet, 5, KSPROPERTY_TYPE_SET, 24, 3, ERROR_INSUFFICIENT_BUFFER},
        {"MIDI id 16 does not exist", MidiSet, 16, KSPROPERTY_TYPE_GET, 24, 4, ERROR_NOT_FOUND},
        {"short MIDI read request", MidiSet, 12, KSPROPERTY_TYPE_GET, 47, 16, ERROR_INVALID_USER_BUFFER},
        {"short MIDI read result", MidiSet, 12, KSPROPERTY_TYPE_GET, 48, 15, ERROR_INSUFFICIENT_BUFFER},
        {"short MIDI write", MidiSet, 13, KSPROPERTY_TYPE_SET, 24, 23, ERROR_INSUFFICIENT_BUFFER},
        {"short data event", MidiSet, 2, KSPROPERTY_TYPE_SET, 24, 7, ERROR_INSUFFICIENT_BUFFER},
        {"MIDI read from a closed port", MidiSet, 12, KSPROPERTY_TYPE_GET, 48, 16, ERROR_GEN_FAILURE},
        {"MIDI write to a closed port", MidiSet, 13, KSPROPERTY_TYPE_SET, 24, 24, ERROR_GEN_FAILURE},
        {"a port this product lacks", MidiSet, 4, KSPROPERTY_TYPE_SET, 24, 4, ERROR_GEN_FAILURE},
    };
    for (const Case& c : cases)
    {
        // The buffer has at least 96 bytes, so a request announced as 16 still has a whole
        // KSPROPERTY in memory. The refusal then rests on the stated length alone.
        std::vector<UCHAR> request(std::max<DWORD>(c.requestLength, 96), 0);
        KSPROPERTY property{};
        property.Set = c.set;
        property.Id = c.id;
        property.Flags = c.flags;
        std::memcpy(request.data(), &property, std::min<size_t>(sizeof(property), request.size()));
        std::vector<UCHAR> value(c.valueLength + 1, 0);
        EXPECT_EQ(client.Request(request.data(), c.requestLength, value.data(), c.valueLength), c.error)
            << c.what;
    }
    // The filter still answers after all of them.
    EXPECT_EQ(client.GetUlong(DeviceSet, 4), 44100u);
}

// Compares what the filter reports with the facts of the simulated device, and asks each kind of
// indexed property for an entry past its end.
TEST_F(ControlFilterTest, DeviceFactsAndVersions)
{
    Client client;
    ASSERT_TRUE(client.IsOpen());
    DeviceInfoRecord info{};
    DWORD returned = 0;
    ASSERT_EQ(client.Property(DeviceSet, 0, KSPROPERTY_TYPE_GET, &info, sizeof(info), &returned),
              ERROR_SUCCESS);
    // The returned length must be the whole record, not just a success status with part of it
    // filled.
    EXPECT_EQ(returned, sizeof(info));
    EXPECT_EQ(info.InputChannelCount, 2u);
    EXPECT_EQ(info.OutputChannelCount, 2u);
    EXPECT_EQ(info.ProductId, 0x5C1Bu);
    EXPECT_EQ(info.InfoWord3, 1u);
    EXPECT_EQ(info.InfoValueA, 512u);
    EXPECT_EQ(info.InfoValueB, 96u);
    // A length under 32 shows that the name is terminated within its first 32 bytes.
    EXPECT_LT(std::strlen(info.ProductName), 32u);
    EXPECT_EQ(info.InputGroupTags[0], 0x6C696E65u);
    EXPECT_EQ(info.InputGroupTags[2], 0u);

    ULONG version[9] = {};
    ASSERT_EQ(client.Property(DeviceSet, 1, KSPROPERTY_TYPE_GET, version, sizeof(version)), ERROR_SUCCESS);
    EXPECT_EQ(version[0], 7u);
    EXPECT_EQ(version[3], 3513u);

    ULONG entry[3] = {};
    ASSERT_EQ(client.Indexed(DeviceSet, 15, 1, entry, sizeof(entry)), ERROR_SUCCESS);
    EXPECT_EQ(entry[1], 1u);
    EXPECT_EQ(entry[2], 48000u);
    // Index 6 is past the last rate. The index 0xFFFFFFFF would be -1 if taken as signed and would
    // slip under an upper bound, so it is tried as well.
    EXPECT_EQ(client.Indexed(DeviceSet, 15, 6, entry, sizeof(entry)), ERROR_GEN_FAILURE);
    EXPECT_EQ(client.Indexed(DeviceSet, 15, 0xFFFFFFFF, entry, sizeof(entry)), ERROR_GEN_FAILURE);
    UCHAR sourceEntry[16] = {};
    EXPECT_EQ(client.Indexed(DeviceSet, 13, 0, sourceEntry, sizeof(sourceEntry)), ERROR_SUCCESS);
    EXPECT_EQ(client.Indexed(DeviceSet, 13, 1, sourceEntry, sizeof(sourceEntry)), ERROR_GEN_FAILURE)
        << "one clock source";

    ChannelInfoRecord channel{};
    // Indexes start at 0 and names at 1, so index 1 is "Out 2". With two input channels, index 2
    // below is the first one refused.
    ASSERT_EQ(client.Indexed(AsioSet, 17, 1, &channel, sizeof(channel)), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(channel.Name), u"Out 2");
    EXPECT_EQ(channel.Group, 0u);
    EXPECT_EQ(client.Indexed(AsioSet, 16, 2, &channel, sizeof(channel)), ERROR_GEN_FAILURE);

    // This product has no private MIDI ports.
    EXPECT_EQ(client.Indexed(MidiSet, 14, 0, &channel, sizeof(channel)), ERROR_GEN_FAILURE);
    EXPECT_EQ(client.Indexed(MidiSet, 15, 0, &channel, sizeof(channel)), ERROR_GEN_FAILURE);

    // The answer to this SET is its status: 48000 is accepted and 32000 is not.
    ULONG rate = 48000;
    EXPECT_EQ(client.Property(AsioSet, 18, KSPROPERTY_TYPE_SET, &rate, sizeof(rate)), ERROR_SUCCESS);
    rate = 32000;
    EXPECT_EQ(client.Property(AsioSet, 18, KSPROPERTY_TYPE_SET, &rate, sizeof(rate)), ERROR_GEN_FAILURE);

    // A clock-source record of another group changes nothing and succeeds.
    ULONG source[3] = {};
    ASSERT_EQ(client.Property(DeviceSet, 12, KSPROPERTY_TYPE_GET, source, sizeof(source)), ERROR_SUCCESS);
    // The record just read is reused, so its first word is the only difference from the current
    // setting.
    source[0] = 1;
    EXPECT_EQ(client.Property(DeviceSet, 12, KSPROPERTY_TYPE_SET, source, sizeof(source)), ERROR_SUCCESS);
}

// Stops and restarts the device under an open handle. The handle stays valid, and what each
// property needs of the device decides whether it still answers.
TEST_F(ControlFilterTest, HardwarePropertiesWaitForTheOpenDevice)
{
    Client client;
    ASSERT_TRUE(client.IsOpen());
    ASSERT_EQ(m_rig.Stop(), true);
    DeviceInfoRecord info{};
    // Device facts need only the model, which is still there after a stop, while the version below
    // needs the open device.
    EXPECT_EQ(client.Property(DeviceSet, 0, KSPROPERTY_TYPE_GET, &info, sizeof(info)), ERROR_SUCCESS);
    ULONG version[9] = {};
    EXPECT_EQ(client.Property(DeviceSet, 1, KSPROPERTY_TYPE_GET, version, sizeof(version)),
              ERROR_GEN_FAILURE);
    // These answer 0 and success while the hardware is closed.
    EXPECT_EQ(client.GetUlong(DeviceSet, 17), 0u);
    // A refused GetUlong yields 0xCDCDCDCD, as the MIDI test below relies on, so a 0 here was
    // really written by the handler.
    EXPECT_EQ(client.GetUlong(DeviceSet, 18), 0u);
    EXPECT_EQ(client.GetUlong(DeviceSet, 20), 0u);
    ASSERT_EQ(m_rig.Start(), true);
    EXPECT_EQ(client.Property(DeviceSet, 1, KSPROPERTY_TYPE_GET, version, sizeof(version)), ERROR_SUCCESS);
    // The same handle gives 1 where it gave 0 before, so the value follows the device's present
    // state without a reopening.
    EXPECT_EQ(client.GetUlong(DeviceSet, 18), 1u);
}

// The range check must hold even where first plus count overflows 32 bits, since a wrapped sum
// looks like a small window.
TEST_F(ControlFilterTest, MatrixWindowsOutsideTheTableAreRefused)
{
    Client client;
    ASSERT_TRUE(client.IsOpen());
    // The record is more than 32 KB long, so it lives on the heap and not on the test's stack.
    auto window = std::make_unique<MatrixWindowRecord>();
    struct Case
    {
        ULONG firstRow, rows, firstColumn, columns;
    };
    // The first case has 65 rows where 64 fit. The next three wrap: 0xFFFFFFFF + 2 gives 1, 1 +
    // 0xFFFFFFFF gives 0, and 0xFFFFFFF0 + 0x20 gives 0x10, each of which would pass a plain
    // comparison of the sum. The last ends at 60 + 5 = 65 with both numbers small.
    for (const Case& c : {Case{0, 65, 0, 1}, Case{0xFFFFFFFF, 2, 0, 1}, Case{1, 0xFFFFFFFF, 0, 1},
                          Case{0, 1, 0xFFFFFFF0, 0x20}, Case{0, 1, 60, 5}})
    {
        *window = {};
        window->FirstRow = c.firstRow;
        window->RowCount = c.rows;
        window->FirstColumn = c.firstColumn;
        window->ColumnCount = c.columns;
        EXPECT_EQ(client.Property(DeviceSet, 21, KSPROPERTY_TYPE_SET, window.get(), sizeof(*window)),
                  ERROR_INVALID_PARAMETER)
            << c.firstRow << "+" << c.rows << " x " << c.firstColumn << "+" << c.columns;
    }
    // A window inside the table reaches the model (whose recording engine of this image keeps no matrix).
    *window = {};
    window->RowCount = 1;
    // The error changes from ERROR_INVALID_PARAMETER to ERROR_GEN_FAILURE, which shows that this
    // window got past the range check.
    window->ColumnCount = 2;
    EXPECT_EQ(client.Property(DeviceSet, 21, KSPROPERTY_TYPE_SET, window.get(), sizeof(*window)),
              ERROR_GEN_FAILURE);
}

// Counts the requests that arrive at the simulated device, so a refusal can be told from a
// transfer that was made and then failed.
TEST_F(ControlFilterTest, ClassRequestsPassThroughAndLongTransfersAreRefusedBeforeTheBus)
{
    m_rig.AnswerClassRequests();
    Client client;
    ASSERT_TRUE(client.IsOpen());
    ClassRequestRecord request{};
    request.Property.Set = UsbSet;
    request.Property.Id = 0;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    // This is the lowest tag the test sees accepted; 0x0FFF, one less, is refused further down.
    request.Tag = 0x1000;
    request.bRequest = 0x42;
    request.wValue = 0x0100;
    request.wIndex = 0x0300;
    request.TransferLength = 8;
    // The fill value makes a byte that the driver left alone visible, as data[8] shows after an
    // 8-byte transfer.
    std::vector<UCHAR> data(128, 0xEE);
    DWORD returned = 0;
    ASSERT_EQ(client.Request(&request, sizeof(request), data.data(), 128, &returned), ERROR_SUCCESS);
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(data[7], 7);
    EXPECT_EQ(data[8], 0xEE); // only the transferred bytes come back
    EXPECT_EQ(m_rig.ClassRequestsSeen(), 1);

    // A short answer reports the bytes that came.
    request.wValue = 0x0005;
    // With this wValue the rig answers 5 of the 8 bytes asked for. The returned length must follow
    // the transfer and not the request.
    ASSERT_EQ(client.Request(&request, sizeof(request), data.data(), 128, &returned), ERROR_SUCCESS);
    EXPECT_EQ(returned, 5u);
    request.wValue = 0x0100;

    // The 128-byte buffer satisfies the property table, so only the handler can notice that 129
    // bytes do not fit into it.
    request.TransferLength = 129;
    EXPECT_EQ(client.Request(&request, sizeof(request), data.data(), 128, &returned),
              ERROR_INSUFFICIENT_BUFFER);
    request.TransferLength = 8;
    request.Tag = 0x0FFF;
    EXPECT_EQ(client.Request(&request, sizeof(request), data.data(), 128, &returned), ERROR_GEN_FAILURE);
    // The count is 2 for the full and the short answer, so neither the long transfer nor the low
    // tag reached the device.
    EXPECT_EQ(m_rig.ClassRequestsSeen(), 2);
}

// Follows a removal event through registering, a second attempt, release, registering again and
// the signal at the end.
TEST_F(ControlFilterTest, RemovalEventIsSignalledOnSurpriseRemoval)
{
    Client client;
    ASSERT_TRUE(client.IsOpen());
    // The event resets itself and starts unsignalled, so a successful wait proves a signal given
    // during this test.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ULONGLONG handle = reinterpret_cast<ULONG_PTR>(event);
    ASSERT_EQ(client.Property(DeviceSet, 7, KSPROPERTY_TYPE_SET, &handle, sizeof(handle)), ERROR_SUCCESS);
    // A client has room for one removal event. Even the same handle is refused until property 8
    // releases the first.
    EXPECT_EQ(client.Property(DeviceSet, 7, KSPROPERTY_TYPE_SET, &handle, sizeof(handle)), ERROR_GEN_FAILURE);
    // The value of a release request is not used, but the property table still demands four bytes.
    ULONG ignored = 0;
    ASSERT_EQ(client.Property(DeviceSet, 8, KSPROPERTY_TYPE_SET, &ignored, sizeof(ignored)), ERROR_SUCCESS);
    ASSERT_EQ(client.Property(DeviceSet, 7, KSPROPERTY_TYPE_SET, &handle, sizeof(handle)), ERROR_SUCCESS);
    // Registering and releasing must not signal the event by themselves.
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // A handle that is no event is refused but stays recorded until released.
    Client other;
    ULONGLONG bogus = 0x7777;
    EXPECT_NE(other.Property(DeviceSet, 7, KSPROPERTY_TYPE_SET, &bogus, sizeof(bogus)), ERROR_SUCCESS);
    // This handle is a good one; it fails because the bogus number still occupies the client's
    // place.
    EXPECT_EQ(other.Property(DeviceSet, 7, KSPROPERTY_TYPE_SET, &handle, sizeof(handle)), ERROR_GEN_FAILURE);

    // Surprise removal now; the removal itself once the clients have closed.
    m_rig.Unplug();
    // The zero timeout demands that the signal has been given by the time Unplug returns.
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // The driver holds a reference of its own to the event, so the handle may be closed while the
    // client is still registered.
    CloseHandle(event);
}

// Two clients enable the same event with handles of their own, so a signal that stops at the first
// client in the list would be noticed.
TEST_F(ControlFilterTest, HardwareOpenedEventReachesEveryClient)
{
    Client first;
    Client second;
    ASSERT_TRUE(first.IsOpen() && second.IsOpen());
    HANDLE events[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr),
                        CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    ASSERT_EQ(first.EnableEvent(UsbSet, events[0]), ERROR_SUCCESS);
    ASSERT_EQ(second.EnableEvent(UsbSet, events[1]), ERROR_SUCCESS);
    // The ASIO set has no event table, so enabling an event there finds nothing.
    EXPECT_EQ(first.EnableEvent(AsioSet, events[0]), ERROR_NOT_FOUND);
    // A stop and a start on the open handles open the hardware anew, which is what the two waits
    // below look for.
    ASSERT_EQ(m_rig.Stop(), true);
    ASSERT_EQ(m_rig.Start(), true);
    EXPECT_EQ(WaitForSingleObject(events[0], 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(events[1], 0), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(events[0]);
    CloseHandle(events[1]);
}

// Checks that the driver takes the handle's size from the kind of caller and not from its own
// pointer size.
TEST_F(ControlFilterTest, ThirtyTwoBitCallersHandOverFourByteHandles)
{
    um::SetProcessIs32Bit(true);
    Client client;
    ASSERT_TRUE(client.IsOpen());
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The handle in the low four bytes; what follows is not the caller's and must not be read.
    ULONG value[2] = {static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(event)), 0xDEADBEEF};
    // Only the first four bytes are announced. If the driver read eight, 0xDEADBEEF would become
    // the upper half of the handle. Windows handles have 32 significant bits, so the shortened
    // value still names the same event.
    ASSERT_EQ(client.Property(DeviceSet, 7, KSPROPERTY_TYPE_SET, value, sizeof(ULONG)), ERROR_SUCCESS);
    // An ordinary stop signals the removal event too, not only a surprise removal.
    ASSERT_EQ(m_rig.Stop(), true);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_EQ(m_rig.Start(), true);
    CloseHandle(event);
}

// The counterpart of the 32-bit test: the same four bytes must be refused when the caller is a
// 64-bit process.
TEST_F(ControlFilterTest, ASixtyFourBitCallersHandleMustBeWhole)
{
    Client client;
    ASSERT_TRUE(client.IsOpen());
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const ULONGLONG handle = reinterpret_cast<ULONG_PTR>(event);
    // Four bytes are a 32-bit caller's handle: refused, and nothing is recorded.
    ULONG half = static_cast<ULONG>(handle);
    // Four bytes meet the property table's minimum, so this refusal comes from the handler.
    EXPECT_EQ(client.Property(DeviceSet, 7, KSPROPERTY_TYPE_SET, &half, sizeof(half)),
              ERROR_INSUFFICIENT_BUFFER);
    ULONGLONG whole = handle;
    // Success here also shows that the half handle was not recorded, since an occupied place would
    // give ERROR_GEN_FAILURE.
    EXPECT_EQ(client.Property(DeviceSet, 7, KSPROPERTY_TYPE_SET, &whole, sizeof(whole)), ERROR_SUCCESS);
    ASSERT_EQ(m_rig.Stop(), true);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_EQ(m_rig.Start(), true);
    CloseHandle(event);
}

// One thread opens and closes clients while the other stops and starts the device, so that walks
// of the client list meet changes to it. The test passes if both threads come to their end and the
// rig has nothing to report.
TEST_F(ControlFilterTest, ClientsOpenAndCloseWhileEventsAreRaised)
{
    std::atomic<bool> stop{false};
    std::thread churn(
        [&]
        {
            while (!stop)
            {
                Client client;
                HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
                // Results are ignored in this thread, because any request may arrive while the
                // device is stopped. Neither registration is released by hand, so closing the
                // client has to clear both.
                client.EnableEvent(UsbSet, event);
                ULONGLONG handle = reinterpret_cast<ULONG_PTR>(event);
                client.Property(DeviceSet, 7, KSPROPERTY_TYPE_SET, &handle, sizeof(handle));
                CloseHandle(event);
            }
        });
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_EQ(m_rig.Stop(), true);
        ASSERT_EQ(m_rig.Start(), true);
    }
    // The thread is joined before the test returns, since it works on the flag by reference.
    stop = true;
    churn.join();
}

// A product without private ports must still answer the whole MIDI set in an orderly way: counts
// of 0, refused opens and closes that succeed.
TEST_F(ControlFilterTest, ThisProductOffersNoPrivateMidiPorts)
{
    Client client;
    ASSERT_TRUE(client.IsOpen());
    // Both of its MIDI ports have the id 0: they are kernel-streaming MIDI filters, not private ports.
    EXPECT_EQ(client.GetUlong(MidiSet, 0), 0u);
    EXPECT_EQ(client.GetUlong(MidiSet, 1), 0u);
    // With a port count of 0 even port 0 is out of range, for input and output alike.
    EXPECT_EQ(client.SetUlong(MidiSet, 4, 0), ERROR_GEN_FAILURE);
    EXPECT_EQ(client.SetUlong(MidiSet, 5, 0), ERROR_GEN_FAILURE);
    // No port is open and nothing is pending, so these three read 0 as real answers from the open
    // device.
    EXPECT_EQ(client.GetUlong(MidiSet, 9), 0u);
    EXPECT_EQ(client.GetUlong(MidiSet, 10), 0u);
    EXPECT_EQ(client.GetUlong(MidiSet, 11), 0u);
    // Closing always succeeds, whatever the index.
    EXPECT_EQ(client.SetUlong(MidiSet, 6, 0), ERROR_SUCCESS);
    EXPECT_EQ(client.SetUlong(MidiSet, 7, 99), ERROR_SUCCESS);
    EXPECT_EQ(client.SetUlong(MidiSet, 8, 0), ERROR_SUCCESS);

    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ULONGLONG handle = reinterpret_cast<ULONG_PTR>(event);
    // The data event belongs to the client and not to a port, so it can be registered and released
    // without any port.
    EXPECT_EQ(client.Property(MidiSet, 2, KSPROPERTY_TYPE_SET, &handle, sizeof(handle)), ERROR_SUCCESS);
    EXPECT_EQ(client.SetUlong(MidiSet, 3, 0), ERROR_SUCCESS);
    CloseHandle(event);

    // While the hardware is closed the port requests are refused; closing still succeeds.
    ASSERT_TRUE(m_rig.Stop());
    // The refused request leaves GetUlong with 0xCDCDCDCD, which cannot be mistaken for the true
    // count of 0 read above.
    EXPECT_EQ(client.GetUlong(MidiSet, 0), 0xCDCDCDCDu);
    // Closing needs nothing of the device, so a client can still clean up at this point.
    EXPECT_EQ(client.SetUlong(MidiSet, 8, 0), ERROR_SUCCESS);
    ASSERT_TRUE(m_rig.Start());
}

} // namespace
