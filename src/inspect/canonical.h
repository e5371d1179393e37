// Canonical copies of the sources that setup.ini names: each one's samples, byte
// for byte from its data chunk, behind the 44-byte header that clipbundle cuts
// off, so its clip holds nothing but samples.
#pragma once

#include "inspect/command_line.h"
#include "inspect/report.h"

namespace clipbundle::inspect {

// Writes the canonical copy of each source into request.directory and prints the
// setup.ini lines that name them; a source that cannot be made canonical is
// refused with the reason. The status.
int make_canonical_copies(const Request& request, Report& report);

}  // namespace clipbundle::inspect
