// The Tessel control filters present on the machine, found the way any client finds them: the topology
// interfaces whose reference string is the control filter's. Each gives the device's identity (its device
// instance, stable while it stays on its port) and the interface path a client opens.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessel::devicecontrol
{

struct ControlFilterDevice
{
    std::string identity; // "USB#VID_3E6D&PID_5C1B#<instance>"
    std::string path;     // "\\?\USB#...#{category}\{reference}"
};

// The enabled control filters, in the order the system lists them.
std::vector<ControlFilterDevice> PresentControlFilters();

// The two 16-byte halves of a device's information block that name its registry instance key: the model
// (vendor and product) and the instance (a digest of the identity).
std::array<std::uint8_t, 16> ModelKeyBytes();
std::array<std::uint8_t, 16> InstanceKeyBytes(const std::string& identity);

// Writes DeviceInstanceKey\<model>\Instances\<instance>\LastPath = path in the 32-bit registry view, as the
// device-control service does on a real machine. False when the registry refuses.
bool WriteLastPath(const std::string& identity, const std::string& path);

} // namespace tessel::devicecontrol
