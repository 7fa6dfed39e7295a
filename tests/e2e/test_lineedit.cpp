// %lineedit and %statementedit through the real program: the editing keys
// and their echo, typed on standard input right after the open, and when a
// statement is complete.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::ps;

struct EditCase {
  std::string typed;  // bytes that follow the open on standard input
  std::string echo;   // what the editor echoes
  std::string text;   // the edit file's text
};

// Opens the editor, types, then prints the whole text of the edit file and "|".
std::string edit(const std::string& special, const std::string& typed, bool echo = true) {
  return ps(std::string(echo ? "" : "false echo ") + "(" + special + ") (r) file\n" + typed +
            "dup 5000 string readstring pop print (|) print closefile");
}

TEST(LineEdit, EditingKeys) {
  const std::vector<EditCase> cases = {
      {"abc\b\n", "abc\b \b\n", "ab\n"},
      {"abc\x7f"
       "d\n",
       "abc\b \bd\n", "abd\n"},
      // Backspace on an empty line rings the bell and changes nothing.
      {"\bx\n", "\ax\n", "x\n"},
      // Ctrl-U erases the line one character at a time; on an empty line nothing.
      {"xy\x15z\n", "xy\b \b\b \bz\n", "z\n"},
      {"\x15z\n", "z\n", "z\n"},
      // Ctrl-R writes the line again.
      {"ab\x12"
       "c\n",
       "ab\nabc\n", "abc\n"},
      // Control characters echo as ^X and erase as two columns.
      {"a\x01"
       "b\n",
       "a^Ab\n",
       "a\x01"
       "b\n"},
      {"a\x01\b\n", "a^A\b \b\b \b\n", "a\n"},
      // A carriage return ends the line; the line feed after it is taken with it.
      {"ab\r\n", "ab\n", "ab\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(edit("%lineedit", c.typed), c.echo + c.text + "|") << c.typed;
    EXPECT_EQ(edit("%lineedit", c.typed, false), c.text + "|") << c.typed;
  }
}

TEST(LineEdit, StatementCompletion) {
  const std::vector<EditCase> cases = {
      {"{ 1\n2 }\n", "", "{ 1\n2 }\n"},
      // An escaped parenthesis does not close the string.
      {"(a\\) b\n)\n", "", "(a\\) b\n)\n"},
      // A parenthesis inside a comment does not count.
      {"% comment (\n", "", "% comment (\n"},
      // Inside an open hexadecimal string a line feed never completes.
      {"<41 42\n>\n", "", "<41 42\n>\n"},
      {"<41 42>\n", "", "<41 42>\n"},
      // Erasing a brace undoes it.
      {"{\b1\n", "", "1\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(edit("%statementedit", c.typed, false), c.text + "|") << c.typed;
}

TEST(LineEdit, EditFilesRunAndEnd) {
  // The executive's way: the statement file is executed.
  EXPECT_EQ(ps("false echo (%statementedit) (r) file cvx exec\n{ 1\n2 } { = } forall\n"), "1\n2\n");
  // The end of input with nothing typed is undefinedfilename.
  EXPECT_EQ(ps("{ { (%lineedit) (r) file } stopped = $error /errorname get = } exec"), "true\nundefinedfilename\n");
  // A line ended by the end of input is still delivered.
  EXPECT_EQ(ps("false echo { (%lineedit) (r) file 100 string readline exch == = } exec\nabc"), "(abc)\nfalse\n");
  // Past 4096 characters: ioerror, the edit state emptied.
  EXPECT_EQ(
      ps("false echo { (%lineedit) (r) file } stopped\n" + std::string(4097, 'a') + "\n= $error /errorname get ="),
      "true\nioerror\n");
  // Reading to the end returns the segments: many edits in a row.
  std::string many = "false echo 30 { (%lineedit) (r) file dup 400 string readstring pop length = closefile } repeat\n";
  std::string expected;
  for (int i = 0; i < 30; ++i) {
    many += std::string(300, 'x') + "\n";
    expected += "301\n";
  }
  EXPECT_EQ(ps(many), expected);
}

}  // namespace
