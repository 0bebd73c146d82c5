// qdhost's command line: the table of commands, each with its options and
// the function that runs it, and the parser that turns argv into one
// invocation. A new command is one entry of the table (Commands.cpp) and
// one function.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qdhost {

// Exit codes: 0 success, 1 failure, 2 usage.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct OptionSpec {
  const char* pszName;       // long name without dashes ("sheet")
  char chShort;              // short letter, 0 for none
  const char* pszValueName;  // NULL for a flag; else what the value is ("FILE")
  const char* pszHelp;
};

struct Invocation;
typedef int (*CommandFunction)(const Invocation& inv);

struct CommandSpec {
  const char* pszName;
  const char* pszArguments;  // synopsis of the positional arguments ("DIR")
  const char* pszSummary;
  std::vector<OptionSpec> options;
  size_t nMinArgs;
  size_t nMaxArgs;
  CommandFunction run;
};

struct Invocation {
  const CommandSpec* pCommand = nullptr;
  std::vector<std::string> args;            // positional arguments
  std::map<std::string, std::string> values;  // options given, by long name ("" for flags)
  bool Has(const std::string& name) const { return values.count(name) != 0; }
  std::string Value(const std::string& name, const std::string& def = "") const {
    auto it = values.find(name);
    return it == values.end() ? def : it->second;
  }
};

// Options every command takes.
const std::vector<OptionSpec>& GlobalOptions();

enum class ParseOutcome { kRun, kHelp, kVersion, kUsageError };

// Parses argv[1..] against the table. Options may stand before or after the
// command and its arguments, as "--name VALUE", "--name=VALUE" or "-x VALUE";
// "--" ends the options. kHelp is "--help" anywhere or the "help" command
// (inv.pCommand then names the command asked about, when one was given).
// kUsageError sets `error` to one line.
ParseOutcome ParseCommandLine(int argc, const char* const* argv, const std::vector<CommandSpec>& table,
                              Invocation& inv, std::string& error);

// Help texts, generated from the table.
std::string UsageText(const std::vector<CommandSpec>& table);
std::string CommandHelpText(const CommandSpec& cmd);

}  // namespace qdhost
