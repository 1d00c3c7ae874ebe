// The Plug and Play manager's count of the file objects on a device, for a device it does not know.
#include <km/standin/IoManager.h>
#include <km/standin/Pnp.h>

#include <gtest/gtest.h>

namespace
{

namespace io = tessel::km::io;
namespace pnp = tessel::km::pnp;

TEST(DeviceFilesDeathTest, FilesOnADeviceThePlugAndPlayManagerDoesNotKnowAreRefusedAndTheirCloseStops)
{
    PDRIVER_OBJECT bus = io::CreateDriverObject(L"\\Driver\\UnknownBus");
    PDEVICE_OBJECT pdo = nullptr;
    ASSERT_EQ(IoCreateDevice(bus, 0, nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &pdo), STATUS_SUCCESS);

    EXPECT_EQ(pnp::FileOpening(pdo), STATUS_NO_SUCH_DEVICE);
    pnp::DeviceInterface found{};
    EXPECT_EQ(pnp::FileOpening(L"\\\\?\\USB#VID_3E6D&PID_5C1B#5&1&0&9#{5B0E2D61-7C1A-4E39-9A41-0C6E2F8B11D3}",
                               found),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_DEATH(pnp::FileClosed(pdo), "Verifier: a file object closed on a device that the Plug and Play "
                                       "manager counts no open file for");

    IoDeleteDevice(pdo);
    io::DeleteDriverObject(bus);
}

} // namespace
