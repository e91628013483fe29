#pragma once

// The output formats Pellimar can up-mix into and the channel roles they are made of. Shared by
// the processing and the editor, which shows the role names of the output channels.

#include <cstdint>

namespace pellimar
{
// Role codes: what an output channel carries. 0 is a silent channel.
enum Role : std::int32_t
{
    roleNone = 0,
    roleL,
    roleR,
    roleC,
    roleLfe,
    roleLs,
    roleRs,
    roleLm,
    roleRm,
    roleCs,
    numRoleCodes
};

struct FormatLayout
{
    const char* name;
    std::int32_t roles[8];
    std::int32_t count;
};

inline constexpr int numFormats = 11;

// "5.1", the format a new instance starts with.
inline constexpr int defaultFormatIndex = 3;

// In the order of the "outputFormat" choices.
inline constexpr FormatLayout kFormats[numFormats] = {
    { "Mono", { roleC }, 1 },
    { "Stereo", { roleL, roleR }, 2 },
    { "2.1", { roleL, roleR, roleLfe }, 3 },
    { "5.1", { roleL, roleR, roleC, roleLfe, roleLs, roleRs }, 6 },
    { "7.1", { roleL, roleR, roleC, roleLfe, roleLm, roleRm, roleLs, roleRs }, 8 },
    { "LCR", { roleL, roleC, roleR }, 3 },
    { "LCRS", { roleL, roleC, roleR, roleCs }, 4 },
    { "LCRSS", { roleL, roleC, roleR, roleLs, roleRs }, 5 },
    { "5.1 Film", { roleL, roleC, roleR, roleLs, roleRs, roleLfe }, 6 },
    { "6.1", { roleL, roleC, roleR, roleLs, roleCs, roleRs, roleLfe }, 7 },
    { "7.1 Film", { roleL, roleC, roleR, roleLm, roleRm, roleLs, roleRs, roleLfe }, 8 },
};

// Display names of the role codes 1 to 9 (entry = code - 1).
inline constexpr const char* kRoleNames[9] = { "L", "R", "C", "Lfe", "Ls", "Rs", "Lm", "Rm", "Cs" };
} // namespace pellimar
