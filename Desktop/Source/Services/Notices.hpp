#pragma once
// Notices: the licence and third-party notices text, generated at build time
// from the licences of every component the build links or embeds (see
// Tools/Notices/) and built into the program, and the notices command body.
// Immutable; any thread.

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/EmbeddedFiles.hpp"

#include <span>
#include <string>
#include <string_view>

namespace Desktop::Notices {

// The generated table holding the one file "Notices.txt".
std::span<const Platform::EmbeddedFiles::EmbeddedFile> NoticesFiles();

// The whole text, byte for byte as generated (no terminating newline added).
std::string_view NoticesText();

// The notices command body: a copy of the text for the window "main", else
// {"CommandRejected", "Capture settings are restricted to the main window."}.
[[nodiscard]] Logic::Expected<std::string> ReadLegalNotices(std::string_view window_label);

}  // namespace Desktop::Notices
