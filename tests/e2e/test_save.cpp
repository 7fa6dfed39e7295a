// save and restore.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::caught;
using qvtest::ps;
using qvtest::PsCase;

// Each case is one job whose whole output is compared. restore brings back a name's value, an
// array element and a dictionary's write access changed after the save, while the string's bytes
// keep their change. vmstatus reports 2 after two nested saves are undone. Allocating a 100-byte
// string inside a save leaves VM use back at its old value once restored.
TEST(Save, RestoreUndoesChanges) {
  const PsCase cases[] = {
      {"/x 1 def save /x 2 def restore x =", "1\n"},
      {"/a [1 2 3] def save a 0 99 put a 0 get = restore a 0 get =", "99\n1\n"},
      {"/s (abc) def save s 0 65 put restore s =", "Abc\n"},  // strings are not logged
      {"save save restore restore vmstatus pop pop =", "2\n"},
      {"vmstatus pop exch pop save 100 string pop restore vmstatus pop exch pop eq =", "true\n"},
      {"(abc) save restore =", "abc\n"},
      {"/a 40 array def save 0 1 39 { a exch 7 put } for restore a 39 get ==", "-null-\n"},
      {"/d 1 dict def save d readonly pop restore d wcheck =", "true\n"},
  };
  // Streaming the input into the failure message names the job that went wrong among the cases.
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

TEST(Save, NamesAndDefinitionsMadeAfterTheSaveGo) {
  // A name first defined after the save is gone after restore: stopped yields true and $error
  // holds undefined.
  EXPECT_EQ(ps("save /freshname 1 def restore { freshname } stopped = $error /errorname get ="), "true\nundefined\n");
  EXPECT_EQ(ps("save /n1 1 def restore /n1 2 def n1 ="), "2\n");
}

// restore refuses to run while the operand stack still holds an object newer than the save, or a
// newer save, or a dictionary begun after it.
TEST(Save, RefusalRules) {
  // Tokens scanned after the save are new objects of its level; inside a
  // procedure scanned before the save they are not.
  const std::string report = "[invalidrestore]restore]\n!Flushing: rest of job (to end-of-file) will be ignored ]%%\n";
  // Under ps the uncaught invalidrestore is reported with the operator's name and the rest of the
  // job is flushed, which gives the report text.
  EXPECT_EQ(ps("save (abc) exch restore"), report);
  EXPECT_EQ(ps("/newname 1 def save /newname exch restore"), report);
  // The same text that fails under ps passes here, which fits the rule above for tokens inside a
  // procedure scanned before the save.
  EXPECT_EQ(caught("save (abc) exch restore"), "no error\n");
  // exch leaves the older save on top, with the newer save still below it, so restoring the older
  // one is refused.
  EXPECT_EQ(caught("save save exch restore"), "invalidrestore\n");
  // The second restore names a level the first one already removed.
  EXPECT_EQ(caught("save dup restore restore"), "invalidrestore\n");
  EXPECT_EQ(caught("save 3 dict begin restore"), "invalidrestore\n");
  // restore takes only a save object: 2 is an integer.
  EXPECT_EQ(caught("save 1 2 restore"), "typecheck\n");
}

TEST(Save, AtMostFifteenLevels) {
  // The failing save pushes nothing, so count shows that thirteen saves were made before
  // limitcheck.
  EXPECT_EQ(ps("{ 16 { save } repeat } stopped = count = $error /errorname get ="), "true\n13\nlimitcheck\n");
}

}  // namespace
