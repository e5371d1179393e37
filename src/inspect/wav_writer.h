// Writing a clip as a WAV file that players read without a warning: PCM behind
// the canonical 44-byte header, float behind an 18-byte 'fmt ' and a 'fact'
// chunk; put in place whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "inspect/wav_header.h"
#include "platform/platform.h"

namespace clipbundle::inspect {

// The header of a WAV file of data_bytes samples in format: for PCM the canonical
// 44 bytes, for float 58.
std::string wav_header_for(const Format& format, std::uint32_t data_bytes);

// The canonical 44-byte header, the one clipbundle cuts off, for data_bytes
// samples in format, float too.
std::string canonical_header_for(const Format& format, std::uint32_t data_bytes);

// A clip's extracted WAV file while it is written: a replacement of the file of
// its name, so a file is there whole or not at all. A symlink at the name is
// replaced, never written through.
class ClipFile {
public:
    ClipFile(std::string path, const Format& format, std::uint32_t length) : path_(std::move(path)) {
        platform::ReplaceOptions options;
        options.follow_links = false;
        ok_ = file_.begin(path_, options) && file_.write(wav_header_for(format, length));
    }
    void write(const unsigned char* data, std::size_t count) {
        ok_ = ok_ && file_.write(std::string_view(reinterpret_cast<const char*>(data), count));
    }
    // False when the file cannot be written at all (a folder or a file the user
    // may not write is in its place).
    bool ready() const { return ok_; }
    // Puts the file in place; false when any write or that failed.
    bool finish() { return ok_ && file_.commit() == platform::Replacement::Result::done; }
    // Gives the file up: nothing of it is left.
    void discard() { file_.abort(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    platform::Replacement file_;
    bool ok_ = false;
};

}  // namespace clipbundle::inspect
