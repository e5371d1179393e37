#include "convert/wav_output.h"

#include "platform/platform.h"

namespace clipbundle::convert {
namespace {

void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

std::string canonical_header(const Format& format, std::uint32_t sample_bytes) {
    std::string h;
    h.reserve(44);
    h += "RIFF";
    put_le(h, 36 + sample_bytes, 4);
    h += "WAVEfmt ";
    put_le(h, 16, 4);
    put_le(h, 1, 2);  // PCM
    put_le(h, format.channels, 2);
    put_le(h, format.rate, 4);
    put_le(h, format.rate * format.frame_bytes(), 4);
    put_le(h, format.frame_bytes(), 2);
    put_le(h, format.bits, 2);
    h += "data";
    put_le(h, sample_bytes, 4);
    return h;
}

bool write_wav(const std::string& path, const std::string& header, const std::string& samples, std::string& reason) {
    // Made beside the old file and renamed over it (in place where a rename would
    // not keep it the same file), its first byte last; a FIFO or a device (a
    // player reading a pipe) takes it straight through.
    platform::ReplaceOptions options;
    options.follow_links = true;
    options.allow_devices = true;
    options.first_byte_last = true;
    platform::Replacement output;
    if (!output.begin(path, options) || !output.write(header) || !output.write(samples) ||
        output.commit() != platform::Replacement::Result::done) {
        reason = "cannot be written: " + platform::failure_reason() + "; no part of it is left";
        return false;
    }
    return true;
}

}  // namespace clipbundle::convert
