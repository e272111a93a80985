// The packer's code pages: the conversions are the platform's
// (platform/codepage.h), which the installer reads names with too.
#pragma once

#include "platform/codepage.h"

namespace sealbox {

// The code page an installer is packed for when none is named.
constexpr int kDefaultCodePage = 1252;

using platform::FromCodePage;
using platform::IsSupportedCodePage;
using platform::LowerCase;
using platform::ShownText;
using platform::SupportedCodePages;
using platform::ToCodePage;

}  // namespace sealbox
