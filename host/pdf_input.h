// PDF job files: a file that starts with %PDF is turned into PostScript by
// poppler's pdftops at the language level jobs of the root run at, and the
// PostScript is run in its place.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The first bytes of a PDF file.
bool looksLikePdf(std::string_view head);

// Runs pdftops on pdf and writes the PostScript into a new temporary file
// whose name goes to *psFile (the caller removes it). False with a message
// for the user in *error: poppler missing, or a PDF it cannot read.
bool convertPdf(const std::string& pdf, int level, std::string* psFile, std::string* error);

}  // namespace host
