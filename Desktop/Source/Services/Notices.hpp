#pragma once
// Notices: the licence and third-party notices text, generated at build time
// from the licences of every component the build links or embeds (see
// Tools/Notices/) and built into the program. Immutable; any thread.

#include "Platform/Source/EmbeddedFiles.hpp"

#include <span>
#include <string_view>

namespace Desktop::Notices {

// The generated table holding the one file "Notices.txt".
std::span<const Platform::EmbeddedFiles::EmbeddedFile> NoticesFiles();

// The whole text, byte for byte as generated (no terminating newline added).
std::string_view NoticesText();

}  // namespace Desktop::Notices
