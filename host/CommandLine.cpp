// Parsing qdhost's command line against its command table, and the help
// texts generated from the table.
#include "host/CommandLine.h"

#include <cstdlib>
#include <cstring>

namespace qdhost {

// Turns argv into an Invocation by checking it against the command table, and builds the help
// texts from the same table, so parser and help cannot disagree about an option. ParseCommandLine
// goes through the words twice: the first pass finds the command and collects options as typed,
// the second checks them against the global options and that command's own. Values are stored
// under the option's long name, so short and long spellings look alike to a command. Help and
// version are decided before the argument count is checked.
const std::vector<OptionSpec>& GlobalOptions() {
  // ParseCommandLine looks for "help", "version" and "timeout" by these names, so renaming one
  // here means changing it there too.
  static const std::vector<OptionSpec> options = {
      {"help", 'h', nullptr, "show this help and exit"},
      {"version", 0, nullptr, "show the version and exit"},
      {"quiet", 'q', nullptr, "no progress bar"},
      {"ui", 0, "KIND", "how dialogs and questions are shown: terminal (default) or gtk (windows on the display)"},
      {"timeout", 0, "SECONDS", "longest time for the folder and its thumbnails (default 300)"},
  };
  return options;
}

namespace {

// Returns a pointer into specs, valid as long as that vector is. The test for chShort 0 matters: a
// long option carries 0, and without the test it would match the first entry that has no short
// letter, such as "version".
const OptionSpec* FindOption(const std::vector<OptionSpec>& specs, const std::string& longName, char chShort) {
  for (const OptionSpec& o : specs)
    if ((!longName.empty() && longName == o.pszName) || (chShort != 0 && chShort == o.chShort)) return &o;
  return nullptr;
}

const CommandSpec* FindCommand(const std::vector<CommandSpec>& table, const std::string& name) {
  for (const CommandSpec& c : table)
    if (name == c.pszName) return &c;
  return nullptr;
}

// Options may stand before the command, when it is not yet known whether they are allowed, so they
// are kept in this form until the second pass.
struct RawOption {
  std::string longName;
  char chShort = 0;
  bool bHasValue = false;  // given inline with '='
  std::string value;
  std::string spelling;    // as typed, for messages
};

}  // namespace

ParseOutcome ParseCommandLine(int argc, const char* const* argv, const std::vector<CommandSpec>& table,
                              Invocation& inv, std::string& error) {
  // Cleared first, so nothing from an earlier parse survives; after a usage error it may be partly
  // filled.
  inv = Invocation();
  std::vector<std::string> words;
  std::vector<RawOption> options;
  bool bHelp = false, bVersion = false, bEndOfOptions = false;
  std::vector<std::string> raw(argv + 1, argv + argc);

  // First pass: find the command (the first word that is no option and no
  // option's value), so its options are known for the second.
  // Options that take values are global or the command's; a value is never
  // taken for a flag.
  std::vector<OptionSpec> known = GlobalOptions();
  // Points into table and is handed on in inv.pCommand, so the table must outlive the invocation.
  const CommandSpec* pCommand = nullptr;
  for (size_t i = 0; i < raw.size(); ++i) {
    const std::string& a = raw[i];
    if (!bEndOfOptions && a == "--") {
      bEndOfOptions = true;
      continue;
    }
    // A lone "-" is an ordinary word, and so is everything after "--", even when it starts with a
    // dash.
    if (!bEndOfOptions && a.size() > 1 && a[0] == '-') {
      RawOption o;
      o.spelling = a;
      if (a[1] == '-') {
        std::string body = a.substr(2);
        size_t eq = body.find('=');
        if (eq != std::string::npos) {
          o.bHasValue = true;
          o.value = body.substr(eq + 1);
          body = body.substr(0, eq);
          o.spelling = "--" + body;
        }
        o.longName = body;
      } else {
        // Short options are one letter each: "-qh" is an error, not two flags.
        if (a.size() != 2) {
          error = "unknown option " + a;
          return ParseOutcome::kUsageError;
        }
        o.chShort = a[1];
      }
      options.push_back(o);
      // The value of an option that takes one is the next word.
      std::vector<OptionSpec> all = known;
      // Until the command is known, the options of all commands are searched, so in "--name X
      // backup DIR" the X is taken as a value and not as the command. Commands that share an
      // option name must therefore agree on whether it takes a value.
      if (pCommand) all.insert(all.end(), pCommand->options.begin(), pCommand->options.end());
      else
        for (const CommandSpec& c : table) all.insert(all.end(), c.options.begin(), c.options.end());
      const OptionSpec* spec = FindOption(all, o.longName, o.chShort);
      if (spec && spec->pszValueName && !o.bHasValue) {
        if (i + 1 >= raw.size()) {
          error = "option " + o.spelling + " needs a value (" + spec->pszValueName + ")";
          return ParseOutcome::kUsageError;
        }
        // From here bHasValue covers both forms. The next word is taken whatever it looks like, so
        // "--name -q" sets the name to "-q".
        options.back().bHasValue = true;
        options.back().value = raw[++i];
      }
      continue;
    }
    if (pCommand == nullptr && words.empty()) {
      pCommand = FindCommand(table, a);
      if (pCommand == nullptr && a != "help") {
        error = "unknown command '" + a + "'";
        return ParseOutcome::kUsageError;
      }
      if (pCommand == nullptr) {
        // The command is still unset, so the next word passes through this branch again: "help
        // backup" ends with bHelp set and pCommand at backup.
        bHelp = true;  // "help [COMMAND]"
        continue;
      }
      continue;
    }
    words.push_back(a);
  }
  if (bHelp && pCommand == nullptr && !words.empty()) {
    pCommand = FindCommand(table, words.front());
    if (pCommand == nullptr) {
      error = "unknown command '" + words.front() + "'";
      return ParseOutcome::kUsageError;
    }
  }
  if (bHelp) words.clear();

  std::vector<OptionSpec> allowed = known;
  if (pCommand) allowed.insert(allowed.end(), pCommand->options.begin(), pCommand->options.end());
  for (const RawOption& o : options) {
    // An option of another command got through the first pass and is rejected here, now that the
    // command is known.
    const OptionSpec* spec = FindOption(allowed, o.longName, o.chShort);
    if (spec == nullptr) {
      error = "unknown option " + o.spelling + (pCommand ? std::string(" for '") + pCommand->pszName + "'" : "");
      return ParseOutcome::kUsageError;
    }
    if (!spec->pszValueName && o.bHasValue) {
      error = "option " + o.spelling + " takes no value";
      return ParseOutcome::kUsageError;
    }
    if (std::strcmp(spec->pszName, "help") == 0) bHelp = true;
    if (std::strcmp(spec->pszName, "version") == 0) bVersion = true;
    // A repeated option keeps its last value. A flag stores an empty string, so its presence is
    // tested with Has().
    inv.values[spec->pszName] = o.value;
  }
  inv.pCommand = pCommand;
  // Returned before the checks for a command and its arguments, so "backup --help" works without a
  // folder. Help wins over version, and an unknown option has already failed above.
  if (bHelp) return ParseOutcome::kHelp;
  if (bVersion) return ParseOutcome::kVersion;
  if (pCommand == nullptr) {
    error = "no command given";
    return ParseOutcome::kUsageError;
  }
  if (words.size() < pCommand->nMinArgs || words.size() > pCommand->nMaxArgs) {
    error = std::string("'") + pCommand->pszName + "' takes " + pCommand->pszArguments +
            (words.size() < pCommand->nMinArgs ? " (missing)" : " (too many arguments)");
    return ParseOutcome::kUsageError;
  }
  inv.args = words;
  if (inv.Has("timeout")) {
    const std::string t = inv.Value("timeout");
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // Text after the number fails the *end test. Writing !(v > 0) also turns away NaN, which v <=
    // 0 would let through, and infinity fails the upper limit.
    if (t.empty() || *end != '\0' || !(v > 0) || v > 86400) {
      error = "--timeout takes a number of seconds between 0 and 86400, not '" + t + "'";
      return ParseOutcome::kUsageError;
    }
  }
  return ParseOutcome::kRun;
}

namespace {

std::string OptionLine(const OptionSpec& o) {
  std::string left = "  ";
  left += o.chShort ? std::string("-") + o.chShort + ", " : std::string("    ");
  left += std::string("--") + o.pszName;
  if (o.pszValueName) left += std::string(" ") + o.pszValueName;
  // Help text starts at column 26: "  -q, --quiet" is 13 characters and gets 13 spaces. A longer
  // left part gets two spaces, so the texts never touch.
  if (left.size() < 26) left.append(26 - left.size(), ' ');
  else left += "  ";
  return left + o.pszHelp + "\n";
}

}  // namespace

std::string UsageText(const std::vector<CommandSpec>& table) {
  std::string out = "usage: qdhost [OPTIONS] COMMAND [ARGUMENTS]\n\ncommands:\n";
  for (const CommandSpec& c : table) {
    std::string left = std::string("  ") + c.pszName + " " + c.pszArguments;
    if (left.size() < 26) left.append(26 - left.size(), ' ');
    else left += "  ";
    out += left + c.pszSummary + "\n";
  }
  // "help" is handled by the parser and need not be in the table, so its line is written by hand,
  // spaced to the same 26 columns.
  out += "  help [COMMAND]          this text, or a command's options\n\noptions:\n";
  for (const OptionSpec& o : GlobalOptions()) out += OptionLine(o);
  out += "\nPaths are host paths. Exit status: 0 success, 1 failure, 2 usage. See qdhost(1).\n";
  return out;
}

std::string CommandHelpText(const CommandSpec& cmd) {
  std::string out = std::string("usage: qdhost ") + cmd.pszName + " " + cmd.pszArguments + " [OPTIONS]\n\n" +
                    cmd.pszSummary + "\n";
  // A command without options of its own shows no empty heading, just the common ones.
  if (!cmd.options.empty()) {
    out += "\noptions:\n";
    for (const OptionSpec& o : cmd.options) out += OptionLine(o);
  }
  out += "\ncommon options:\n";
  for (const OptionSpec& o : GlobalOptions()) out += OptionLine(o);
  return out;
}

}  // namespace qdhost
