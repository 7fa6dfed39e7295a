// The CID-keyed font resources written in PostScript: the CIDInit
// procedure set that builds CMaps, the built-in CMaps Identity-H and
// Identity-V, the CIDFont category's definition and composefont. Run by the
// level 2 start-up after the resource categories exist.
#pragma once

#include <string_view>

namespace fonts {

std::string_view cidPrologueText();

}  // namespace fonts
