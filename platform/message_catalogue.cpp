/*
 * Holds every numbered message text in one constant table sorted by number, checks the table's
 * shape at compile time, and offers it both as a read-only span and as the text of the message
 * file. catalogueIsSound runs only inside the static_assert, so a broken entry stops the build
 * instead of surfacing at run time. formatMessageFile walks the same table, so the file lists
 * exactly the entries the span gives, in the same order.
 */
#include "platform/message_catalogue.h"

#include <array>
#include <cstdio>

namespace platform {

namespace {

// Questions (Retry/Cancel or OK/Cancel) say what each answer does. The display texts (58-63,
// 66, 84) appear on the printer's own display and stay within 16 characters.
// clang-format off
constexpr std::array<CatalogueMessage, 66> catalogue{{
    {1, "Dravik 2.0 cannot start: %s. Please check your installation."},
    {2, "The printer does not answer. Check that it is switched on and connected, then press Retry, or press Cancel to stop."},
    {3, "The PCL emulation cannot start: %s."},
    {4, "The page could not be printed."},
    {5, "The printer needs service. Switch it off and on again, then press Retry, or press Cancel to give up the page."},
    {6, "Not enough memory for the interpreter (%s bytes). Lower the buffer size in the port configuration or close other programs."},
    {7, "Not enough memory for the frame buffer (%s bytes). Close other programs and start again."},
    {9, "The PCL font file %s cannot be read. Press OK to go on without it, or press Cancel to end the interpreter."},
    {10, "The frame buffer is too small for PCL printing: %s more bytes are needed."},
    {11, "The frame buffer is %s bytes smaller than the largest PCL page needs; such pages will be cut."},
    {12, "Not enough memory for the PCL soft fonts (%s bytes)."},
    {14, "The page was not printed."},
    {15, "Job started: %s"},
    {16, "Waiting for a job."},
    {17, "Processing a job."},
    {19, "PCL job: %s"},
    {20, "Not enough memory: %s bytes could not be allocated."},
    {21, "The interpreter memory block cannot be used (%s)."},
    {22, "The printer is not ready. Check that it is switched on and connected, then press Retry, or press Cancel to give up the page."},
    {23, "The printer cover is open. Close it and press Retry, or press Cancel to give up the page."},
    {24, "The printer reports an engine error. Press Retry to reset it, or press Cancel to give up the page."},
    {25, "The printer is out of paper. Load paper and press Retry, or press Cancel to give up the page."},
    {26, "Paper jam. Remove the jammed paper and press Retry, or press Cancel to give up the page."},
    {27, "The printer is out of toner. Replace the toner cartridge and press Retry, or press Cancel to give up the page."},
    {28, "The drum unit needs attention. Check it and press Retry, or press Cancel to give up the page."},
    {29, "The fuser unit reports a fault. Press Retry to try again, or press Cancel to give up the page."},
    {30, "The printer is warming up. Wait a moment and press Retry, or press Cancel to give up the page."},
    {31, "PCL printing needs a frame buffer of at least %s bytes, and there is none."},
    {39, "Not enough memory for the work block (%s bytes)."},
    {40, "This page needs %s bytes, more than the frame buffer holds; it is cut at the bottom. Press OK to go on, or press Cancel to stop the job."},
    {41, "The printer is off line. Put it on line and press Retry, or press Cancel to give up the page."},
    {42, "The paper size could not be set for this page. Check the paper and press Retry, or press Cancel to give up the page."},
    {43, "Paper feed error. Check the paper path and press Retry, or press Cancel to give up the page."},
    {46, "QVDrv.ini names no port section (orivexport in [PrintManager]). Please run Dravik 2.0 Setup again."},
    {47, "The page was not printed correctly. Press Retry to print it again, or press Cancel to give it up."},
    {49, "The stdport setting in QVDrv.ini must be LPT1, LPT2 or LPT3."},
    {50, "The font table is empty: no font files were found."},
    {51, "QVDrv.ini names no installation folder (DravikDir in [PrintManager])."},
    {52, "Page sent to the printer."},
    {53, "Page printed."},
    {54, "Changing the engine resolution (%s)."},
    {55, "Changing the engine's language mode."},
    {56, "Font %s not found; Courier is used instead."},
    {57, "Courier is not installed: no font can stand in for a missing one."},
    {58, "LOAD PAPER"},
    {59, "WARMING UP"},
    {60, "PROCESSING"},
    {61, "CALL SERVICE"},
    {62, "ENGINE ERROR"},
    {63, "READY"},
    {64, "The printer reports a fault that needs service. Press Retry to try again, or press Cancel to give up the page."},
    {66, "ON LINE"},
    {67, "Load %s paper into the second tray and press Retry, or press Cancel to stop the job."},
    {68, "Load %s paper into the first tray and press Retry, or press Cancel to stop the job."},
    {69, "No tray holds %s paper. Load it and press Retry, or press Cancel to stop the job."},
    {70, "The output tray is full. Empty it and press Retry, or press Cancel to give up the page."},
    {71, "The paper in the tray does not match the page. Change it and press Retry, or press Cancel to give up the page."},
    {72, "The laser unit reports a fault. Press Retry to try again, or press Cancel to give up the page."},
    {73, "The toner cartridge is missing. Insert it and press Retry, or press Cancel to give up the page."},
    {74, "The top cover is open. Close it and press Retry, or press Cancel to give up the page."},
    {75, "A cover is open. Close the front and top covers and press Retry, or press Cancel to give up the page."},
    {76, "The printer engine reports an error. Switch the printer off and on, then press Retry, or press Cancel to give up the page."},
    {77, "Remove the paper from the output tray."},
    {79, "Insert a sheet into the manual feed and press Retry, or press Cancel to give up the page."},
    {83, "The printer's fan reports a fault. Switch the printer off and call for service."},
    {84, "FAN ERROR"},
}};
// clang-format on

constexpr bool catalogueIsSound() {
  // last starts at 0, so the first test also rejects number 0, and because numbers must strictly
  // increase, a duplicate fails too. The array's declared length must match its entries: a surplus
  // entry does not compile, and a missing one leaves a zero-filled element whose number 0 fails
  // here.
  uint16_t last = 0;
  for (const auto& m : catalogue) {
    if (m.number <= last || m.number > 99) return false;
    // Each text must be 1 to 255 characters long; a line break would split a text over two lines
    // of the message file, where a text must sit on the single line after its number.
    if (m.text.empty() || m.text.size() > 255) return false;
    if (m.text.find('\n') != std::string_view::npos) return false;
    // Looks for a second %s starting just past the first, so two %s anywhere in a text fail the
    // check; other percent sequences such as %d are not examined.
    size_t first = m.text.find("%s");
    if (first != std::string_view::npos && m.text.find("%s", first + 2) != std::string_view::npos) return false;
    last = m.number;
  }
  return true;
}
static_assert(catalogueIsSound(), "messages in number order, 1..99, one line, at most one %s");

}  // namespace

// The span views the static table directly, so it stays valid for the whole run and copies no
// text.
std::span<const CatalogueMessage> messageCatalogue() { return catalogue; }

// Builds the whole file in memory in table order: for each message a number line and then its text
// line, each ending in a newline, the last message included.
std::string formatMessageFile() {
  std::string out;
  for (const auto& m : catalogue) {
    char head[8];
    // Numbers are written in upper-case hexadecimal without leading zeros, so 10 gives "#A" and 58
    // gives "#3A"; the largest allowed, 99, gives "#63" plus newline, four characters and the
    // terminator, well inside head's 8 bytes.
    std::snprintf(head, sizeof head, "#%X\n", m.number);
    out += head;
    // The text is written as stored, so a %s stays in the file to be filled in when the message is
    // shown.
    out += m.text;
    out += '\n';
  }
  return out;
}

}  // namespace platform
