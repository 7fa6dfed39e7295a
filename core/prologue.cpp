#include "core/prologue.h"

#include <cstdio>

#include "core/engine.h"

namespace core {

namespace {

// The message procedures that reports and the job server use. The texts are
// scanned from strings, where a backslash is no escape.
constexpr std::string_view kMessageText = R"(userdict /messagedict 40 dict put
messagedict begin
/reporterror { ([) print =print (]) print =print (]
) print } bind def
/flushingjob { (!Flushing: rest of job (to end-of-file) will be ignored ]%%
) print } bind def
end
)";

struct PrologueText {
  std::string_view text;
  const char* failure;
};

}  // namespace

void runPrologue(Interp& ip) {
  const PrologueText texts[] = {
      {kMessageText, "Error during InitMsgDict initialization"},
  };
  for (const auto& t : texts) {
    Addr a = ip.mem.addStatic(t.text);
    Object s = makeString(a, uint16_t(t.text.size()), 0, true);
    s.setAccess(kReadOnly);
    int r = executeAndUnwind(ip, s);
    if (r != kFinished || ip.failed()) std::fprintf(stderr, "%s\n", t.failure);
    ip.error = Error::none;
  }
}

}  // namespace core
