// A POSIX ACL as Linux stores it in system.posix_acl_access (or _default), for
// tests that give a file or folder one without the acl tools.
#pragma once

#include <cstdint>
#include <string>

namespace clipbundle::testing {

// Version 2, then (tag, permissions, id) entries: owner rw, user 4321 r, group r,
// mask rw, others r.
inline std::string acl_granting_user_4321() {
    std::string acl;
    const auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) acl += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        put32(tag | (static_cast<std::uint32_t>(perm) << 16));
        put32(id);
    };
    put32(2);
    entry(0x01, 6, 0xFFFFFFFF);
    entry(0x02, 4, 4321);
    entry(0x04, 4, 0xFFFFFFFF);
    entry(0x10, 6, 0xFFFFFFFF);
    entry(0x20, 4, 0xFFFFFFFF);
    return acl;
}

}  // namespace clipbundle::testing
