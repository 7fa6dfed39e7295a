/*
 * Holds the PostScript start-up texts as constants and runs them one by one through
 * runPrologueText, which places each text in static memory as a read-only string and executes it.
 * A failing text is reported on the console with its own message, and the error and the operand
 * stack are then cleared, so the next text still starts from a clean state. runPrologue runs the
 * version dictionary, then the joined message procedures, then the preparation text built by
 * splicing the FontDirectory capacity into its format part. runStartMessage prints the start line
 * and then clears newerror.
 */
#include "job/prologue.h"

#include <string>

#include "core/dict.h"
#include "core/engine.h"
#include "job/server.h"

namespace job {

namespace {

// Version information of statusdict.
constexpr std::string_view kVersionText = R"(statusdict begin
/product (QV Orivex 3.0.0) def
/versiondict 7 dict def
versiondict begin
/Core (47.0) def /r_Core 0 def /FileSys (0.0) def /r_FileSys 0 def /EFonts (0.0) def /r_EFonts 0 def
/Hardware 3 dict dup begin /Processor (DODovo3) def /FPU null def /Engine (ZR-2) def end readonly def
end
/versiondict versiondict readonly def
end
)";

// The message procedures, in four pieces. Strings hold their line feeds
// and the escape byte as they are, so no escape sequence is needed.
constexpr std::string_view kMessagePieces[] = {
    R"(userdict /messagedict 40 dict put
messagedict begin
/banner { (
Orivex(r) Version ) print = } bind def
/copyrightnotice { (Copyright (c) Veltrane. All rights reserved.) = } bind def
/reporterror { ([) print =print (]) print =print (]
) print } bind def
/flushingjob { (!Flushing: rest of job (to end-of-file) will be ignored ]%%
) print } bind def
)",
    "/fontnotfound { exch (!) print =print ( not found, using ) print = } bind def\n"
    "/prompterror { (Error during prompt execution\n) print } bind def\n"
    "/exitingserver { (\x1b!exitserver: permanent state may be changed ]%%\n) print } bind def\n"
    "/reportprintererror { (%%[ PrinterError: ) print =print ( ]%%\n) print } bind def\n",
    R"(/statusrequest { (%%[) print /; false def
  3 -1 roll dup null ne { ( job: ) print print /; true def } { pop } ifelse
  exch dup null ne { ; { (;) print } if ( status: ) print print /; true def } { pop } ifelse
  dup null ne { ; { (;) print } if ( source: ) print print } { pop } ifelse
  ( ]%%
) print } bind def
)",
    R"(/JobBusy (busy) def /JobIdle (idle) def /JobInitializing (initializing) def /JobPrinting (printing) def
/JobStartPage (printing test page) def /JobTestPage (printing test page) def /JobWaiting (waiting) def
/CoverOpen (cover open) def /NoPaper (out of paper) def /NoPaperTray (no paper tray) def
/NoResponse (controller not responding) def /PaperJam (paper jam) def /TonerOut (toner out) def
/ManualFeedTimeout (manual feed timeout) def /EngineError (engine error) def
/EnginePrintTest (engine print test) def
/SourceAppleTalk (AppleTalk) def /SourceEtherTalk (EtherTalk) def /SourceSerial9 (serial 9) def
/SourceSerial25 (serial 25) def
end
)",
};

// Preparation: the format part takes the FontDirectory capacity.
constexpr std::string_view kPreparationFormat = R"(systemdict begin
/FontDirectory %ld dict FontDirectory { 2 index 3 1 roll put } forall readonly def
)";

// This text starts inside the systemdict begin opened by the format part, and its first end closes
// it, so the two only work joined.
constexpr std::string_view kPreparationFixed = R"(/version { statusdict /versiondict get /Core get } bind def
/product { statusdict /product get } bind def
/buildtime 0 def
/resourcestatus { /FontType eq exch 42 eq and { 0 -1 true } { false } ifelse } bind def
/=string 120 string def
end
statusdict begin
/revision 1.0 def
/jobsource 60 string def /jobstate 60 string def /jobname null def
/appletalktype () def /manualfeed false def
/dsarray { dup mul exch dup mul add 1.0 exch sub } def
/eerom false def
end
userdict /prompt { (PS>) print flush } bind put
statusdict /proofmode known { false statusdict /proofmode get exec } if
)";

}  // namespace

void runPrologueText(core::Interp& ip, std::string_view text, std::string_view failure) {
  core::Addr a = ip.mem.addStatic(text);
  // The string length is a 16-bit field, so a start-up text has to stay within 65,535 bytes.
  core::Object s = core::makeString(a, uint16_t(text.size()), 0, true);
  s.setAccess(core::kReadOnly);
  // A null address from addStatic means the text is not run and counts as stopped, so its failure
  // message still appears.
  int r = a ? core::executeAndUnwind(ip, s) : core::kStopped;
  // Either a result other than finished or an error the interpreter still holds counts as failure.
  if (r != core::kFinished || ip.failed()) consoleWrite(ip, failure);
  ip.error = core::Error::none;
  ip.ostack.depth = 0;
}

namespace {

void runText(core::Interp& ip, std::string_view text, std::string_view failure) { runPrologueText(ip, text, failure); }

}  // namespace

void runPrologue(core::Interp& ip, uint32_t fontDirectoryCapacity) {
  runText(ip, kVersionText, "Error during InitVersionDict initialization\n");
  std::string messages;
  // The pieces are run as one text because the messagedict begin in the first piece is closed only
  // by the end in the last piece.
  for (std::string_view piece : kMessagePieces) messages += piece;
  runText(ip, messages, "Error during InitMsgDict initialization\n");
  std::string prep(kPreparationFormat);
  // Replaces the three characters of %ld with the decimal capacity; for a capacity of 500 the text
  // reads "/FontDirectory 500 dict", and the existing entries are copied into the new dictionary.
  prep.replace(prep.find("%ld"), 3, std::to_string(fontDirectoryCapacity));
  prep += kPreparationFixed;
  runText(ip, prep, "Error during PSPrep initialization\n");
}

void runStartMessage(core::Interp& ip) {
  // Interrupts stay off while the start message runs, and the operand stack is emptied first.
  disableInterrupt(ip);
  ip.ostack.depth = 0;
  runText(ip, "(!Start )print statusdict begin =string printername end =print(....)=", "Error during start message\n");
  // A failed start message is reported on the console only; the first job
  // must not find its error record.
  core::dictPut(ip, ip.errorDollar, "newerror", core::makeBool(false));
  ip.error = core::Error::none;
  // The start line goes out now, before any job output.
  ip.streams.flushStdout();
}

}  // namespace job
