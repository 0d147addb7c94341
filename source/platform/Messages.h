#pragma once
// Message numbers as the system uses them between its windows and components, and the copy-data
// record that carries a block of bytes to a window.
#include <cstddef>
#include <cstdint>

namespace plat {

constexpr unsigned WM_SIZE = 0x0005;
constexpr unsigned WM_COPYDATA = 0x004A;
constexpr unsigned WM_TIMER = 0x0113;
constexpr unsigned WM_USER = 0x0400;

// The lParam of WM_COPYDATA: a kind chosen by the sender and the bytes. Valid only while the
// handler runs.
struct CopyDataStruct {
    std::uintptr_t dwData = 0; // kind
    std::uint32_t cbData = 0;  // number of bytes at lpData
    const void* lpData = nullptr;
};

} // namespace plat
