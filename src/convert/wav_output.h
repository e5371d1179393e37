// The canonical WAV file clipbundle packs as it is: a 44-byte header (RIFF, a
// 16-byte 'fmt ' chunk of PCM, 'data' right after it), then the samples.
#pragma once

#include <string>

#include "convert/options.h"

namespace clipbundle::convert {

// The 44-byte header of samples_bytes bytes of samples in format.
std::string canonical_header(const Format& format, std::uint32_t sample_bytes);

// Puts header and samples in the place of the file at path in one step, so the
// old file stays whole until the new one is; false with reason when it cannot.
bool write_wav(const std::string& path, const std::string& header, const std::string& samples, std::string& reason);

}  // namespace clipbundle::convert
