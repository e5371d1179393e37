#include "pack/bundle.h"

#include <string_view>

namespace clipbundle {
namespace {

// True when the count byte and every clip's length field went out.
bool write_header(platform::Replacement& bundle, const Clip* clips, std::size_t count) {
    char header[header_bytes(max_clips)];
    std::size_t size = 0;
    header[size++] = static_cast<char>(count);
    for (std::size_t i = 0; i < count; ++i) {
        header[size++] = static_cast<char>((clips[i].length >> 8) & 0xFF);
        header[size++] = static_cast<char>(clips[i].length & 0xFF);
    }
    return bundle.write(std::string_view(header, size));
}

}  // namespace

BundleResult write_bundle(platform::Replacement& bundle, const Clip* clips, std::size_t count) {
    if (count > max_clips || !write_header(bundle, clips, count)) return {BundleResult::write_failed, 0};
    for (std::size_t i = 0; i < count; ++i) {
        // The clip is copied by the platform (in the kernel where it can), so its
        // bytes never pass through a buffer here.
        const std::int64_t copied = bundle.copy(*clips[i].source, wav_header_bytes, clips[i].length);
        if (copied < 0) return {BundleResult::write_failed, 0};
        if (copied < clips[i].length) return {BundleResult::read_failed, i};
    }
    return {BundleResult::written, 0};
}

}  // namespace clipbundle
