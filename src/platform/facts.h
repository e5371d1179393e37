// What the system tells of a file, as the replacement (replacement.cpp) decides
// its way by it.
#pragma once

#include <cstdint>

namespace clipbundle::platform::native {

// What names one file on its system: device and inode, or volume and file index.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId& other) const { return volume == other.volume && index == other.index; }
};

// What a file found at a name is.
enum class Kind { missing, regular, device, link, other };

struct Facts {
    Kind kind = Kind::missing;
    FileId id;
    std::uint64_t size = 0;
    std::uint32_t names = 1;  // its hard links; 0 when it lost its last name
    std::uint32_t mode = 0;   // POSIX permission bits, owner and group (0 where there are none)
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

}  // namespace clipbundle::platform::native
