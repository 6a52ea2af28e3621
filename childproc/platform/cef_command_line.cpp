/*
 * Parses a process's arguments into an ordered list of names and values. InitFromArgv passes each
 * argument to Add, which splits it, and both lookups go through Find, which searches from the
 * back. AppendSwitch adds to the same list with an empty value, so it hides the value of an
 * earlier switch of that name.
 */
#include "include/cef_command_line.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

struct Switch {
  std::string name;
  std::string value;
};

class CommandLine : public CefCommandLine {
 public:
  void InitFromArgv(int argc, const char* const* argv) override {
    switches_.clear();
    for (int i = 1; i < argc; ++i) Add(argv[i]);
  }

  bool HasSwitch(const CefString& name) override { return Find(name.ToString()) != nullptr; }

  CefString GetSwitchValue(const CefString& name) override {
    const Switch* found = Find(name.ToString());
    return found ? CefString(found->value) : CefString();
  }

  void AppendSwitch(const CefString& name) override { switches_.push_back({name.ToString(), ""}); }

 private:
  // Keeps the switches; the other arguments are of no use to anyone here.
  void Add(std::string_view argument) {
    // A bare "--" is skipped and does not end the switches: those after it are still read.
    if (!argument.starts_with("--") || argument.size() == 2) return;
    argument.remove_prefix(2);
    // Only the first equals sign splits, so "--a=b=c" gives the name "a" and the value "b=c".
    const size_t equals = argument.find('=');
    if (equals == std::string_view::npos) {
      switches_.push_back({std::string(argument), ""});
      return;
    }
    switches_.push_back(
        {std::string(argument.substr(0, equals)), std::string(argument.substr(equals + 1))});
  }

  // The last occurrence wins, as when a switch is given twice.
  const Switch* Find(const std::string& name) const {
    for (auto it = switches_.rbegin(); it != switches_.rend(); ++it) {
      // The pointer leads into switches_ and holds only until the list is next changed.
      if (it->name == name) return &*it;
    }
    return nullptr;
  }

  std::vector<Switch> switches_;

  IMPLEMENT_REFCOUNTING(CommandLine);
};

}  // namespace

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CommandLine; }
