// The plug-in framework: the loader that maps a module, reads its
// information exports and takes its plug-in object and commands; the
// plug-in and command bases; the commands by name.
#ifndef PELKOR_HOST_PLUGINS_H
#define PELKOR_HOST_PLUGINS_H

#include <string>
#include <vector>

#include "runtime/handles.h"
#include "text/uuid.h"
#include "windows/windows.h"

// The information functions a module exports for the loader.
#define PELKOR_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace host {

// The SDK version this host accepts; a module answering another is refused.
constexpr int kPlugInSdkVersion = 201103035;

class Doc;
class HistoryRecord;
class Object;
class PlugIn;

// How a command is run: interactively by a user or by a script, on a
// document.
class CommandContext {
 public:
  CommandContext(bool interactive, Doc* document);
  virtual ~CommandContext();
  bool IsInteractive() const;
  Doc* Document() const;

 private:
  bool interactive_;
  Doc* document_;
};

class Command {
 public:
  enum result { success = 0, cancel = 1, nothing = 2, failure = 3 };

  // A module's static command object registers with the module that holds
  // it; the loader takes it when it takes the module.
  Command(bool transparent, bool does_undo, const PlugIn* plug_in, bool test_command);
  virtual ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  virtual geo::Uuid CommandUUID() = 0;
  virtual const wchar_t* EnglishCommandName() = 0;
  virtual const wchar_t* LocalCommandName();
  virtual result RunCommand(const CommandContext& context) = 0;
  // Rebuilds an object from its history record; the base has nothing.
  virtual const Object* ReplayHistory(const HistoryRecord& record);
};

class PlugIn {
 public:
  PlugIn();
  virtual ~PlugIn();
  PlugIn(const PlugIn&) = delete;
  PlugIn& operator=(const PlugIn&) = delete;

  virtual geo::Uuid PlugInID() const = 0;
  virtual const wchar_t* PlugInName() const = 0;
  virtual const wchar_t* PlugInVersion() const = 0;
  // Called once when the host loads the module: 0 refuses it.
  virtual BOOL OnLoadPlugIn();
  virtual void OnUnloadPlugIn();
  // The module's handle.
  HINSTANCE PlugInInstance() const;
};

class UtilityPlugIn : public PlugIn {
 public:
  ~UtilityPlugIn() override;
};

// What a module's information exports answered.
struct PlugInInformation {
  int sdk_version = 0;
  int sdk_service_release = 0;
  std::wstring id;
  std::string version;
  std::wstring name;
  std::wstring organization;
  std::wstring address;
  std::wstring country;
  std::wstring phone;
  std::wstring fax;
  std::wstring email;
  std::wstring website;
  std::wstring update_url;
};

// Maps the module at path, reads its exports and loads it: InitInstance of
// its application, then OnLoadPlugIn.  Its handle, or null when refused
// (a line on the command line names the file and the reason; the module
// is unmapped).  install_path, when given, is its install path in Windows
// form.
HMODULE LoadPlugInModule(const std::string& path, const wchar_t* install_path = nullptr);
// OnUnloadPlugIn, ExitInstance, its commands dropped, unmapped.  False for
// a handle that is no loaded module.
bool UnloadPlugInModule(HMODULE module);
const PlugInInformation* PlugInInformationOf(HMODULE module);

// Told of a module being unloaded, after its OnUnloadPlugIn and before its
// application exits and it is unmapped, with the module's state current:
// for the parts of the host that hold objects of the module (its panels,
// its conduits).  Hooks run in the order they were added.
typedef void (*UnloadHook)(HMODULE module);
void AddUnloadHook(UnloadHook hook);

// A loaded command by English name, any case; null when none.
Command* FindCommand(const wchar_t* english_name);
// The command with that identifier that may run now: one of a loaded
// module, or one of the program's own (held by no plug-in module); null
// when none, as for a command whose module was unloaded.
Command* FindCommand(const geo::Uuid& command_id);
// Runs a command as the command line does; an unknown name is reported on
// the command line and answers nothing.
Command::result RunCommandByName(const wchar_t* english_name, bool interactive, Doc* document);

}  // namespace host

#endif
