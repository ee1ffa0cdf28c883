#pragma once

#include <cstdio>
#include <fstream>
#include <net/if.h>
#include <string>

namespace Vyr {

/// The device that carries a VLAN interface; empty for any other interface.
inline std::string FindVlanParent(std::string const& nic, std::string const& directory = "/proc/net/vlan/")
{
    constexpr char VLAN_DEVICE_KEY[] = "Device";
    static_assert(IFNAMSIZ == 16);

    if (nic.find('/') != std::string::npos)
        return {};
    std::ifstream file(directory + nic);
    for (std::string line; std::getline(file, line);) {
        if (line.find(VLAN_DEVICE_KEY) != std::string::npos) {
            char parent[IFNAMSIZ];
            return std::sscanf(line.c_str(), "Device: %15s", parent) == 1 ? parent : "";
        }
    }
    return {};
}

} // namespace Vyr
