// The commands' identities.  Their runs answer success and do nothing yet.
#include "commands.h"

CCommandPelkor::CCommandPelkor() : host::Command(0, 0, nullptr, 0) {}

CCommandPelkor::~CCommandPelkor() = default;

geo::Uuid CCommandPelkor::CommandUUID() { return geo::UuidFromString(kPelkorCommandIdText); }

const wchar_t* CCommandPelkor::EnglishCommandName() { return L"Pelkor"; }

host::Command::result CCommandPelkor::RunCommand(const host::CommandContext&) {
  return pelkor_host::kCommandSuccess;
}

CCommandPelkorHelp::CCommandPelkorHelp() : host::Command(0, 0, nullptr, 0) {}

CCommandPelkorHelp::~CCommandPelkorHelp() = default;

geo::Uuid CCommandPelkorHelp::CommandUUID() { return geo::UuidFromString(kPelkorHelpCommandIdText); }

const wchar_t* CCommandPelkorHelp::EnglishCommandName() { return L"PelkorHelp"; }

host::Command::result CCommandPelkorHelp::RunCommand(const host::CommandContext&) {
  return pelkor_host::kCommandSuccess;
}
