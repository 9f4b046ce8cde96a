// Plug-in and command objects are statics of their module: they announce
// themselves when the module is mapped, and the loader takes those whose
// address lies in the module it maps.  A module is refused before any of
// its hooks runs when an information export is missing or its SDK version
// is not the host's; refusing unmaps it again.
#include "plugins/plugins.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <memory>
#include <set>

#include "app/command_line.h"
#include "driver.h"
#include "resources/module_resources.h"
#include "runtime/crt_shims.h"
#include "runtime/modules.h"
#include "text/utf8.h"
#include "toolkit/toolkit.h"

namespace {

// Built on the first call, so a static plug-in object in any module can announce itself whatever
// order static initialisers run in. The list is finished before the first object's constructor
// ends, so it also outlives that object at exit.
std::vector<host::PlugIn*>& announced_plug_ins() {
  static std::vector<host::PlugIn*> list;
  return list;
}

std::vector<host::Command*>& announced_commands() {
  static std::vector<host::Command*> list;
  return list;
}

// The table's record of one loaded module. It owns none of the objects it points to: the plug-in
// and the commands are statics of the module, so these pointers are good only until dlclose.
struct LoadedModule {
  void* library = nullptr;  // dlopen's handle
  std::string path;
  host::PlugInInformation information;
  host::PlugIn* plug_in = nullptr;
  std::vector<host::Command*> commands;
};

// Keyed by load address, not by dlopen's handle, since objects are traced to their module by
// address. Map nodes stay put, so a pointer into one entry survives other modules coming and
// going.
std::map<HMODULE, LoadedModule>& loaded() {
  static std::map<HMODULE, LoadedModule> table;
  return table;
}

// Modules unloaded since they were last loaded: one the platform keeps
// mapped still holds its command objects, which must not run.
std::set<HMODULE>& unloaded() {
  static std::set<HMODULE> handles;
  return handles;
}

// Hooks are only ever appended, so one added twice runs twice for each module.
std::vector<host::UnloadHook>& unload_hooks() {
  static std::vector<host::UnloadHook> hooks;
  return hooks;
}

std::string utf8(const wchar_t* text) {
  return text != nullptr ? geo::Utf8FromWide(text, std::wcslen(text)) : std::string();
}

// The announced list mixes objects of the program and of every mapped module. This picks those
// whose address lies in the given module, keeping the order in which they were announced.
template <class T>
std::vector<T*> announced_in(const std::vector<T*>& announced, HMODULE module) {
  std::vector<T*> found;
  for (T* object : announced)
    if (host::ModuleHolding(object) == module) found.push_back(object);
  return found;
}

// Takes UTF-8 and prints wide text. The converted strings are temporaries that last until Print
// returns.
void refuse(const std::string& path, const std::string& reason) {
  host::TheApp().Print(L"Unable to load plug-in %ls: %ls\n",
                       geo::WideFromUtf8(path.data(), path.size()).c_str(),
                       geo::WideFromUtf8(reason.data(), reason.size()).c_str());
}

// The 13 information exports, read into the record; the first missing one
// is named in *missing.
bool read_information(void* library, host::PlugInInformation* info, std::string* missing) {
  // Pairs an export's name with the field it fills, so that the ten wide-text exports share one
  // loop.
  struct Text {
    const char* name;
    std::wstring* field;
  };
  const Text texts[] = {{"PlugInId", &info->id},
                        {"PlugInName", &info->name},
                        {"PlugInDeveloperOrganization", &info->organization},
                        {"PlugInDeveloperAddress", &info->address},
                        {"PlugInDeveloperCountry", &info->country},
                        {"PlugInDeveloperPhone", &info->phone},
                        {"PlugInDeveloperFax", &info->fax},
                        {"PlugInDeveloperEmail", &info->email},
                        {"PlugInDeveloperWebsite", &info->website},
                        {"PlugInUpdateURL", &info->update_url}};
  // Calls the export if the module has it. When it is missing, *out is left alone and the answer
  // is false, so the caller can tell a missing export from one that answers 0.
  const auto number = [library](const char* name, int* out) {
    auto* function = reinterpret_cast<int (*)()>(dlsym(library, name));
    if (function != nullptr) *out = function();
    return function != nullptr;
  };
  // The comma expression stores the missing name and then yields false.
  if (!number("PlugInSdkVersion", &info->sdk_version)) return *missing = "PlugInSdkVersion", false;
  if (!number("PlugInSdkServiceRelease", &info->sdk_service_release))
    return *missing = "PlugInSdkServiceRelease", false;
  // Read apart from the table because this export answers narrow text, where the others answer
  // wide text.
  auto* version = reinterpret_cast<const char* (*)()>(dlsym(library, "PlugInVersion"));
  if (version == nullptr) return *missing = "PlugInVersion", false;
  const char* version_text = version();
  // A null answer counts as empty text, not as a missing export; assigning null to the string
  // directly would be undefined.
  info->version = version_text != nullptr ? version_text : "";
  for (const Text& text : texts) {
    auto* function = reinterpret_cast<const wchar_t* (*)()>(dlsym(library, text.name));
    if (function == nullptr) return *missing = text.name, false;
    const wchar_t* value = function();
    *text.field = value != nullptr ? value : L"";
  }
  return true;
}

// A command's name or identifier already taken by a loaded command.
bool command_taken(host::Command* command) {
  // A module still being loaded is not in this table yet, so the loader compares that module's
  // commands with one another itself. Names are compared without case because FindCommand looks
  // them up that way.
  for (const auto& entry : loaded())
    for (host::Command* other : entry.second.commands)
      if (_wcsicmp(other->EnglishCommandName(), command->EnglishCommandName()) == 0 ||
          other->CommandUUID() == command->CommandUUID())
        return true;
  return false;
}

}  // namespace

namespace host {

// ---------------------------------------------------------------------------
// Plug-in and command bases
// ---------------------------------------------------------------------------

CommandContext::CommandContext(bool interactive, Doc* document)
    : interactive_(interactive), document_(document) {}
CommandContext::~CommandContext() = default;
bool CommandContext::IsInteractive() const { return interactive_; }
Doc* CommandContext::Document() const { return document_; }

// Only the address is kept here. The name and identifier are pure virtual and cannot be asked for
// until the derived constructor has run.
Command::Command(bool, bool, const PlugIn*, bool) { announced_commands().push_back(this); }

// Runs for a module's statics when dlclose really unmaps it, and keeps the list from holding
// pointers into memory that is gone.
Command::~Command() {
  auto& list = announced_commands();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

const wchar_t* Command::LocalCommandName() { return EnglishCommandName(); }

const Object* Command::ReplayHistory(const HistoryRecord&) { return nullptr; }

PlugIn::PlugIn() { announced_plug_ins().push_back(this); }

PlugIn::~PlugIn() {
  auto& list = announced_plug_ins();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

BOOL PlugIn::OnLoadPlugIn() { return TRUE; }

void PlugIn::OnUnloadPlugIn() {}

// Found from the object's own address, so the answer is right only for an object that lies inside
// its module, as a static does.
HINSTANCE PlugIn::PlugInInstance() const { return host::ModuleHolding(this); }

UtilityPlugIn::~UtilityPlugIn() = default;

// ---------------------------------------------------------------------------
// Loader
// ---------------------------------------------------------------------------

HMODULE LoadPlugInModule(const std::string& path, const wchar_t* install_path) {
  // The module's static constructors run inside this call, so its objects are announced by the
  // time it returns. RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and
  // RTLD_LOCAL keeps the export names, which are the same in every plug-in, from being used to
  // resolve symbols of other modules.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    refuse(path, error != nullptr ? error : "the module cannot be mapped");
    return nullptr;
  }
  link_map* map = nullptr;
  dlinfo(library, RTLD_DI_LINKMAP, &map);
  // The load address serves as the module's handle, and it is what ModuleHolding's answers are
  // compared with.
  const auto module = reinterpret_cast<HMODULE>(map != nullptr ? map->l_addr : 0);
  // The way out of every refusal once the module is mapped and known not to be loaded already. The
  // host's records of the module go before dlclose, while its memory is still there. It may run
  // before RegisterModule has been reached.
  auto unmap = [&](const std::string& reason) -> HMODULE {
    refuse(path, reason);
    ForgetModuleWindows(module);
    ForgetModuleState(module);
    UnregisterModule(module);
    dlclose(library);
    return nullptr;
  };
  // dlopen only raised the count of the existing mapping, so one dlclose balances it. Going
  // through unmap here would drop the windows, state and registration of the copy that is still
  // running.
  if (loaded().count(module) != 0) {
    dlclose(library);  // the same module again: one mapping, one load
    refuse(path, "it is already loaded");
    return nullptr;
  }

  LoadedModule entry;
  entry.library = library;
  entry.path = path;
  std::string missing;
  if (!read_information(library, &entry.information, &missing))
    return unmap("it does not export " + missing);
  if (entry.information.sdk_version != kPlugInSdkVersion)
    return unmap("it was built for SDK version " + std::to_string(entry.information.sdk_version) +
                 ", not " + std::to_string(kPlugInSdkVersion));
  // Exactly one is required: none leaves nothing to call, and with two the loader could not tell
  // which one speaks for the module.
  const std::vector<PlugIn*> plug_ins = announced_in(announced_plug_ins(), module);
  if (plug_ins.size() != 1)
    return unmap("it holds " + std::to_string(plug_ins.size()) + " plug-in objects, not one");
  entry.plug_in = plug_ins.front();
  entry.commands = announced_in(announced_commands(), module);
  // Each command is checked against the loaded modules and then against the earlier ones of its
  // own module. With commands Box, Line and BOX, the third matches the first at i = 2, j = 0, and
  // the whole module is refused.
  for (std::size_t i = 0; i < entry.commands.size(); ++i) {
    Command* command = entry.commands[i];
    bool taken = command_taken(command);
    for (std::size_t j = 0; j < i && !taken; ++j)
      taken = _wcsicmp(entry.commands[j]->EnglishCommandName(), command->EnglishCommandName()) == 0 ||
              entry.commands[j]->CommandUUID() == command->CommandUUID();
    // The message copies the command's name into a string before unmap is entered, so it stays
    // good after the module's memory is released.
    if (taken)
      return unmap("its command \"" + utf8(command->EnglishCommandName()) +
                   "\" is taken");
  }
  // A module without resources is accepted; only resources that are present but unreadable refuse
  // it.
  const ModuleResources* resources = FindModuleResources(path);
  if (resources != nullptr && !resources->Readable())
    return unmap("its resources cannot be read: " + resources->error);
  if (!RegisterModule(module, path)) return unmap("it cannot be registered");
  if (install_path != nullptr) driver::InstallModuleAs(module, install_path);

  CWinApp* app = ApplicationOf(module);
  AFX_MODULE_STATE* state = ModuleStateOf(module);
  // Set before InitInstance, so that the module's state already names its application when the
  // module's code runs.
  if (state != nullptr) state->m_pCurrentWinApp = app;
  {
    AFX_MANAGE_STATE(state);
    if (app != nullptr && !app->InitInstance()) {
      app->ExitInstance();
      return unmap("its application did not start");
    }
    // Comes after InitInstance, so the plug-in can count on a started application. When it
    // refuses, the application is exited again but OnUnloadPlugIn is not called.
    if (!entry.plug_in->OnLoadPlugIn()) {
      if (app != nullptr) app->ExitInstance();
      return unmap("it refused to load");
    }
  }
  // Entered only after both hooks have accepted, so neither FindCommand finds the module's
  // commands while it is still starting. A handle is never in the loaded and unloaded tables at
  // once.
  loaded()[module] = std::move(entry);
  unloaded().erase(module);
  return module;
}

bool UnloadPlugInModule(HMODULE module) {
  const auto found = loaded().find(module);
  if (found == loaded().end()) return false;
  // Copied out because the entry holding it is erased before dlclose needs it.
  void* library = found->second.library;
  {
    // The module's state is current only inside this block, which closes before ForgetModuleState
    // drops that state. The plug-in goes first, then the host's hooks, and the application last,
    // so hooks can still release objects that depend on it.
    AFX_MANAGE_STATE(ModuleStateOf(module));
    found->second.plug_in->OnUnloadPlugIn();
    for (UnloadHook hook : unload_hooks()) hook(module);
    if (CWinApp* app = ApplicationOf(module)) app->ExitInstance();
  }
  // From here its commands can no longer be found, and no entry points into the module when it is
  // unmapped.
  loaded().erase(found);
  unloaded().insert(module);
  ForgetModuleWindows(module);
  ForgetModuleState(module);
  UnregisterModule(module);
  dlclose(library);
  return true;
}

// The pointer leads into the table, so it is good only until that module is unloaded.
const PlugInInformation* PlugInInformationOf(HMODULE module) {
  const auto found = loaded().find(module);
  return found != loaded().end() ? &found->second.information : nullptr;
}

void AddUnloadHook(UnloadHook hook) {
  if (hook != nullptr) unload_hooks().push_back(hook);
}

// Searches loaded plug-in modules only; a command of the program itself is found by identifier,
// not by name.
Command* FindCommand(const wchar_t* english_name) {
  if (english_name == nullptr) return nullptr;
  for (const auto& entry : loaded())
    for (Command* command : entry.second.commands)
      if (_wcsicmp(command->EnglishCommandName(), english_name) == 0) return command;
  return nullptr;
}

Command* FindCommand(const geo::Uuid& command_id) {
  for (Command* command : announced_commands()) {
    // The search goes on past a match that may not run. A command left mapped by an unloaded
    // module can share its identifier with one loaded later, since command_taken looks only at
    // loaded modules.
    if (command->CommandUUID() != command_id) continue;
    const HMODULE module = ModuleHolding(command);
    // A module still being loaded is registered but not yet loaded, one
    // unloaded may still be mapped: their commands do not run.  Commands
    // of the program and its libraries do.
    const bool plug_in_module = IsRegisteredModule(module) || unloaded().count(module) != 0;
    if (loaded().count(module) != 0 || module == MainModule() || !plug_in_module) return command;
  }
  return nullptr;
}

Command::result RunCommandByName(const wchar_t* english_name, bool interactive, Doc* document) {
  Command* command = FindCommand(english_name);
  if (command == nullptr) {
    TheApp().Print(L"Unknown command: %ls\n", english_name != nullptr ? english_name : L"");
    return Command::nothing;
  }
  // The context lives only for this call, so a command must not keep a pointer to it.
  const CommandContext context(interactive, document);
  return command->RunCommand(context);
}

namespace driver {

namespace {
std::vector<std::string>& module_events() {
  static std::vector<std::string> events;
  return events;
}
int& toy_load_answer() {
  static int answer = TRUE;
  return answer;
}
int& toy_init_answer() {
  static int answer = TRUE;
  return answer;
}
}  // namespace

void NoteModuleEvent(const std::string& event) { module_events().push_back(event); }
// A live reference, not a snapshot: later events and ClearModuleEvents show through it.
const std::vector<std::string>& ModuleEvents() { return module_events(); }
void ClearModuleEvents() { module_events().clear(); }
void SetToyLoadAnswer(int answer) { toy_load_answer() = answer; }
int ToyLoadAnswer() { return toy_load_answer(); }
void SetToyInitAnswer(int answer) { toy_init_answer() = answer; }
int ToyInitAnswer() { return toy_init_answer(); }

}  // namespace driver
}  // namespace host
