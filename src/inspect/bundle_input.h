// Where the bundle comes from: the file named, or standard input read once into a
// file of its own; and its bytes, read once, as many as the largest bundle takes.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "pack/bundle.h"
#include "inspect/command_line.h"
#include "inspect/report.h"
#include "platform/platform.h"

namespace clipbundle::inspect {

// An allocator that leaves new elements as they are: a buffer that a read fills
// at once is not first filled with zeros.
template <typename T>
struct Uninitialised : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Uninitialised<U>;
    };
    Uninitialised() = default;
    template <typename U>
    Uninitialised(const Uninitialised<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* p, Arguments&&... arguments) {
        ::new (static_cast<void*>(p)) U(std::forward<Arguments>(arguments)...);
    }
};

// The bytes of a bundle as read.
using Bytes = std::vector<unsigned char, Uninitialised<unsigned char>>;

// Most bytes a bundle holds: its header and two clips of the longest length.
constexpr std::uint64_t largest_bundle = 1 + 2 * max_clips + max_clips * max_clip_bytes;

// Reads standard input into request when it is the bundle: all of it, or one byte
// more than any bundle holds; false, the error reported, when it cannot be read.
bool take_standard_input(Request& request, const Report& report);

// Opens the bundle that request names, as platform::open_source does; "-" is
// standard input as take_standard_input holds it.
platform::File open_bundle(const Request& request, std::int64_t& size, platform::Opened* opened = nullptr,
                           std::string* reason = nullptr);

// The bundle file's first bytes, as many as the largest bundle takes: what a
// device's reader sees of it; of a file larger than any bundle, its count byte
// alone. The rest is never read.
struct BundleBytes {
    platform::File file;
    std::int64_t size = -1;
    platform::Opened opened = platform::Opened::ok;
    Bytes bytes;
    std::string reason;  // the system's, when it cannot be opened or read
};

// Opens the bundle that request names and reads its first bytes; false, reason set,
// when it cannot.
bool read_bundle(const Request& request, BundleBytes& bundle);

}  // namespace clipbundle::inspect
