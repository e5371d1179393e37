// The findings of one run as the page shows them (html_page.h): each clip the
// device plays, in the format it plays it in, with its problems placed at the
// frames of its bytes as the device plays them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/findings.h"
#include "inspect/html_page.h"
#include "inspect/wav_header.h"

namespace clipbundle::inspect {

// The page's description of findings. bundle_bytes are the bundle's bytes that
// were read (its clips among them); fallback is --format's, for a clip whose
// format the tool cannot decode; source_heads[i] the first 44 bytes of the
// source of clip i + 1 where it packs to the clip (empty where not). The page
// points into bundle_bytes.
PageBundle page_of(const Findings& findings, std::string_view bundle_bytes, const std::optional<Format>& fallback,
                   const std::vector<std::string>& source_heads);

}  // namespace clipbundle::inspect
