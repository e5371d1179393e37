// The findings of one run as the page shows them (html_page.h): each clip the
// device plays, in the format it plays it in, with its problems placed at the
// frames of its bytes as the device plays them.
#pragma once

#include <optional>
#include <string_view>

#include "inspect/findings.h"
#include "inspect/html_page.h"
#include "inspect/wav_header.h"

namespace clipbundle::inspect {

// The page's description of findings. bundle_bytes are the bundle's bytes that
// were read (its clips among them); fallback is --format's, for a clip whose
// format the tool cannot decode. A clip's source plays where it packs to the
// clip and its first 44 bytes were read. The page points into bundle_bytes.
PageBundle page_of(const Findings& findings, std::string_view bundle_bytes, const std::optional<Format>& fallback);

}  // namespace clipbundle::inspect
