#include "conversion/bundle.h"

#include "platform/platform.h"

namespace clipbundle {
namespace {

// True when the count byte and every clip's length field went out.
bool write_header(std::FILE* bundle, const std::vector<Clip>& clips) {
    std::vector<unsigned char> header{static_cast<unsigned char>(clips.size())};
    for (const Clip& clip : clips) {
        header.push_back(static_cast<unsigned char>((clip.length >> 8) & 0xFF));
        header.push_back(static_cast<unsigned char>(clip.length & 0xFF));
    }
    return std::fwrite(header.data(), 1, header.size(), bundle) == header.size();
}

}  // namespace

BundleResult write_bundle(std::FILE* bundle, const std::vector<Clip>& clips) {
    if (!write_header(bundle, clips)) return {BundleResult::write_failed, 0};
    for (std::size_t i = 0; i < clips.size(); ++i) {
        // The clip is copied by the platform (in the kernel where it can), so its
        // bytes never pass through a buffer here.
        const std::int64_t copied = platform::copy_range(clips[i].source, wav_header_bytes, bundle, clips[i].length);
        if (copied < 0) return {BundleResult::write_failed, 0};
        if (copied < clips[i].length) return {BundleResult::read_failed, i};
    }
    if (std::fflush(bundle) != 0) return {BundleResult::write_failed, 0};
    return {BundleResult::written, 0};
}

}  // namespace clipbundle
