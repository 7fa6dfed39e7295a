// The product's texts of the numbered messages and the message file "error.msg" that holds
// them: for each message a line "#<number in hexadecimal>" and the text on the next line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace platform {

struct CatalogueMessage {
  uint16_t number;        // 1..99
  std::string_view text;  // at most one %s; no line breaks; under 256 characters
};

// Every message the programs issue, in number order.
std::span<const CatalogueMessage> messageCatalogue();

// The text of the message file.
std::string formatMessageFile();

}  // namespace platform
