// Parsing qdhost's command line against the real command table.
#include "host/CommandLine.h"

#include <gtest/gtest.h>

#include "host/Commands.h"

namespace qdhost {
namespace {

// The cases are word lists fed to ParseCommandLine together with the table the program itself
// uses, so a change to a command's options or argument counts can break them. Parse puts the
// program name in front, as argv[0] stands in a real run. The tests compare the outcome, the
// chosen command, the arguments and option values, and the error text, and then hold the help
// texts against the table.
ParseOutcome Parse(std::vector<const char*> words, Invocation& inv, std::string& error) {
  words.insert(words.begin(), "qdhost");
  return ParseCommandLine((int)words.size(), words.data(), CommandTable(), inv, error);
}

TEST(CommandLine, AcceptsOptionsAnywhere) {
  struct Case {
    std::vector<const char*> argv;
    const char* command;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> values;
  } cases[] = {
      {{"show", "/d"}, "show", {"/d"}, {}},
      {{"--quiet", "show", "/d", "--json"}, "show", {"/d"}, {{"quiet", ""}, {"json", ""}}},
      {{"show", "--sheet", "s.jpg", "/d"}, "show", {"/d"}, {{"sheet", "s.jpg"}}},
      {{"show", "--sheet=s.jpg", "/d", "-q"}, "show", {"/d"}, {{"sheet", "s.jpg"}, {"quiet", ""}}},
      {{"thumbs", "/d", "-o", "/out"}, "thumbs", {"/d"}, {{"out", "/out"}}},
      {{"show", "--timeout", "2.5", "--", "--odd-name"}, "show", {"--odd-name"}, {{"timeout", "2.5"}}},
  };
  for (const Case& c : cases) {
    Invocation inv;
    std::string error;
    ASSERT_EQ(Parse(c.argv, inv, error), ParseOutcome::kRun) << error;
    EXPECT_STREQ(inv.pCommand->pszName, c.command);
    EXPECT_EQ(inv.args, c.args);
    // The loop below looks only for expected options, so the size is compared first to catch an
    // extra one.
    EXPECT_EQ(inv.values.size(), c.values.size());
    // A flag is stored with an empty value, so the fallback "<absent>" tells a flag that was given
    // from one that is missing.
    for (const auto& [k, v] : c.values) EXPECT_EQ(inv.Value(k, "<absent>"), v) << k;
  }
}

TEST(CommandLine, RejectsMisuseWithOneLine) {
  struct Case {
    std::vector<const char*> argv;
    const char* fragment;
  } cases[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command"},
      {{"show"}, "missing"},
      {{"show", "/a", "/b"}, "too many"},
      {{"show", "/d", "--out", "/x"}, "unknown option --out for 'show'"},
      {{"show", "/d", "--sheet"}, "needs a value"},
      {{"show", "/d", "--json=yes"}, "takes no value"},
      {{"show", "/d", "-xy"}, "unknown option -xy"},
      {{"show", "/d", "--timeout", "soon"}, "--timeout"},
      {{"show", "/d", "--timeout", "0"}, "--timeout"},
      {{"help", "nothing"}, "unknown command"},
  };
  for (const Case& c : cases) {
    Invocation inv;
    // The start value holds none of the fragments, so a parser that leaves the error untouched
    // fails the search below.
    std::string error = "sentinel";
    EXPECT_EQ(Parse(c.argv, inv, error), ParseOutcome::kUsageError);
    EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(CommandLine, HelpAndVersion) {
  Invocation inv;
  std::string error;
  EXPECT_EQ(Parse({"--help"}, inv, error), ParseOutcome::kHelp);
  // The same inv serves all the calls, so this must be checked before the next call fills in a
  // command.
  EXPECT_EQ(inv.pCommand, nullptr);
  EXPECT_EQ(Parse({"help", "thumbs"}, inv, error), ParseOutcome::kHelp);
  ASSERT_NE(inv.pCommand, nullptr);
  EXPECT_STREQ(inv.pCommand->pszName, "thumbs");
  // show needs one argument and gets none here: the help request has to win over the count check.
  EXPECT_EQ(Parse({"show", "--help"}, inv, error), ParseOutcome::kHelp);
  EXPECT_STREQ(inv.pCommand->pszName, "show");
  EXPECT_EQ(Parse({"--version"}, inv, error), ParseOutcome::kVersion);
  // The help texts name every command and option of the table.
  const std::string usage = UsageText(CommandTable());
  for (const CommandSpec& c : CommandTable()) {
    EXPECT_NE(usage.find(c.pszName), std::string::npos);
    const std::string help = CommandHelpText(c);
    for (const OptionSpec& o : c.options) EXPECT_NE(help.find(std::string("--") + o.pszName), std::string::npos);
  }
}

}  // namespace
}  // namespace qdhost
