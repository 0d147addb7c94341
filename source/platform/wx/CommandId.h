#pragma once
// The program's command ids run up to 59393; wx takes menu and tool ids below 0x7fff only. Ids from
// 0x8000 are shifted down to 6000 and up (above wx's own stock ids 4999..5999); the small ones stay.
// The frame's menus and toolbar and the plug-ins' windows use the same mapping, so a command
// forwarded to a plug-in's window arrives under the id that window binds.
namespace plat::wx {

constexpr int WxId(int command)
{
    return command >= 0x8000 ? command - 0x8000 + 6000 : command;
}

constexpr int CommandOf(int wxId)
{
    return wxId >= 6000 ? wxId - 6000 + 0x8000 : wxId;
}

} // namespace plat::wx
