// The publisher's warnings: what the end user would miss in an installer
// that packs as it is, predicted with the installer's own rules
// (install/rules.h).
#pragma once

#include "pack_inputs.h"

namespace sealbox {

// Prints on stderr, as "sealbox pack: warning: ...", each thing the
// installer packed from o and files will show or fail to do. Raises
// nothing of its own.
void WarnAboutSettings(const PackOptions& o, const std::vector<InputFile>& files);

}  // namespace sealbox
