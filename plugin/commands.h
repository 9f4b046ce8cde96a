// The plug-in's two commands: "Pelkor", the picking run, and "PelkorHelp",
// which opens the help file beside the plug-in.
#ifndef PELKOR_PLUGIN_COMMANDS_H
#define PELKOR_PLUGIN_COMMANDS_H

#include "host_adapter.h"

constexpr const wchar_t* kPelkorCommandIdText = L"2834C837-27AE-4B89-A877-81FCEB97F547";
constexpr const wchar_t* kPelkorHelpCommandIdText = L"195B75AB-4BB4-417A-8998-34EC15D79B70";

class CCommandPelkor : public host::Command {
 public:
  CCommandPelkor();
  ~CCommandPelkor() override;
  geo::Uuid CommandUUID() override;
  const wchar_t* EnglishCommandName() override;
  result RunCommand(const host::CommandContext& context) override;
};

class CCommandPelkorHelp : public host::Command {
 public:
  CCommandPelkorHelp();
  ~CCommandPelkorHelp() override;
  geo::Uuid CommandUUID() override;
  const wchar_t* EnglishCommandName() override;
  result RunCommand(const host::CommandContext& context) override;
};

#endif
