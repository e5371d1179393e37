#include "conversion/bundle.h"

namespace clipbundle {
namespace {

enum class Copy { done, short_read, write_failed };

// Streams count bytes from source to bundle (or drops them when bundle is null)
// through a small buffer, so memory does not grow with the clip.
Copy copy_bytes(std::FILE* source, std::FILE* bundle, std::uint64_t count) {
    char block[4096];
    while (count > 0) {
        const std::size_t want = count < sizeof block ? static_cast<std::size_t>(count) : sizeof block;
        const std::size_t got = std::fread(block, 1, want, source);
        if (bundle != nullptr && std::fwrite(block, 1, got, bundle) != got) return Copy::write_failed;
        if (got != want) return Copy::short_read;
        count -= got;
    }
    return Copy::done;
}

// True when the count byte and every clip's length field went out.
bool write_header(std::FILE* bundle, const std::vector<Clip>& clips) {
    std::vector<unsigned char> header{static_cast<unsigned char>(clips.size())};
    for (const Clip& clip : clips) {
        header.push_back(static_cast<unsigned char>((clip.length >> 8) & 0xFF));
        header.push_back(static_cast<unsigned char>(clip.length & 0xFF));
    }
    return std::fwrite(header.data(), 1, header.size(), bundle) == header.size();
}

// Copies one clip: reads past the source's header, then its data into the bundle.
Copy copy_clip(std::FILE* bundle, const Clip& clip) {
    if (clip.length == 0) return Copy::done;
    const Copy skipped = copy_bytes(clip.source, nullptr, wav_header_bytes);
    return skipped != Copy::done ? skipped : copy_bytes(clip.source, bundle, clip.length);
}

}  // namespace

BundleResult write_bundle(std::FILE* bundle, const std::vector<Clip>& clips) {
    if (!write_header(bundle, clips)) return {BundleResult::write_failed, 0};
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const Copy copied = copy_clip(bundle, clips[i]);
        if (copied == Copy::short_read) return {BundleResult::read_failed, i};
        if (copied == Copy::write_failed) return {BundleResult::write_failed, 0};
    }
    if (std::fflush(bundle) != 0) return {BundleResult::write_failed, 0};
    return {BundleResult::written, 0};
}

}  // namespace clipbundle
