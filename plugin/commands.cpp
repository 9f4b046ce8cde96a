// The commands' runs: the main command's picking run, its replay of a
// created surface's history, and the help command.
#include "commands.h"

#include <memory>

#include "help_file.h"
#include "history_record.h"
#include "pelkor_dialog.h"
#include "plugin_shell.h"
#include "resources/pelkor_resource_ids.h"

namespace {

const geo::Uuid& PanelTabId() {
  static const geo::Uuid tab = geo::UuidFromString(kPelkorTabIdText);
  return tab;
}

// The live panel when its run is the one on pick; null otherwise.
CPelkorDialog* PanelRunningOn(const host::GetObject* pick) {
  CPelkorDialog* panel = LivePanelPointer();
  return panel != nullptr && panel->IsRunning() && panel->Pick() == pick ? panel : nullptr;
}

// The pick and the history record of one run, which the panel's run
// points at.  However the run returns, a panel still running on them is
// stopped before they go, also when its tab is hidden: its records and
// its conduit would otherwise read them after they died.
struct RunHolders {
  std::unique_ptr<host::GetObject> pick;
  std::unique_ptr<host::History> history;

  ~RunHolders() {
    if (CPelkorDialog* panel = PanelRunningOn(pick.get())) panel->StopPickingRun();
  }
};

}  // namespace

CCommandPelkor::CCommandPelkor() : host::Command(0, 0, nullptr, 0) {}

CCommandPelkor::~CCommandPelkor() = default;

geo::Uuid CCommandPelkor::CommandUUID() { return geo::UuidFromString(kPelkorCommandIdText); }

const wchar_t* CCommandPelkor::EnglishCommandName() { return L"Pelkor"; }

host::Command::result CCommandPelkor::RunCommand(const host::CommandContext& context) {
  if (!context.IsInteractive()) return pelkor_host::kCommandSuccess;

  RunHolders run;
  run.pick = std::make_unique<host::GetObject>();
  host::TabbedDockBarDialog::OpenDockbarTab(PanelTabId());
  run.history = std::make_unique<host::History>(*this);
  host::GetObject& pick = *run.pick;

  // Without a panel the pick still runs, and ends as nothing is solved.
  if (CPelkorDialog* panel = GetLiveDialog()) panel->StartPickingRun(context.Document(), &pick, run.history.get());

  static const geo::WString prompt = PlugInString(IDS_PICK_PROMPT);
  pick.SetCommandPrompt(prompt.Array());
  pick.EnableSubObjectSelect(true);
  pick.SetGeometryFilter(pelkor_host::kPickPointsAndCurves);
  pick.EnablePressEnterWhenDonePrompt(false);
  pick.EnablePreSelect(false, true);
  pick.GetObjects(1, 0);

  while (pick.CommandResult() == pelkor_host::kCommandSuccess && pick.Result() != pelkor_host::kPickNothing) {
    // Only the run on this pick is solved: a panel that appeared during
    // the pick, or whose run was ended, holds none of these picks.
    CPelkorDialog* panel = GetLiveDialog();
    if (panel == nullptr || PanelRunningOn(&pick) != panel) return pelkor_host::kCommandSuccess;
    if (panel->SolveAndAddResult()) return pelkor_host::kCommandSuccess;
    // The user keeps the picks to edit them and tries again.
    pick.EnableClearObjectsOnEntry(false);
    pick.EnableDeselectAllBeforePostSelect(false);
    pick.GetObjects(1, 0);
  }
  return pelkor_host::kCommandSuccess;
}

const host::Object* CCommandPelkor::ReplayHistory(const host::HistoryRecord& record) {
  return ReplayPelkorHistory(record, RebuildFromHistory);
}

const host::Object* ReplayPelkorHistory(const host::HistoryRecord& record, const HistoryRebuild& rebuild) {
  host::TabbedDockBarDialog::OpenDockbarTab(PanelTabId());
  CPelkorDialog* panel = LivePanelPointer();
  if (panel == nullptr) return nullptr;

  // The callbacks measure in the record's document while it is rebuilt; a
  // picking run under way gets its own back.
  host::Doc* run_document = panel->Document();
  panel->SetDocument(record.Document());
  KernelSession session;
  host::Object* rebuilt = nullptr;
  if (record.HistoryVersion() <= kPelkorHistoryVersion)
    rebuilt = rebuild(session, record);
  else
    host::TheApp().Print(L"%ls", kNewerHistoryText);
  panel->SetDocument(run_document);
  ResetKernelSession(session);
  return rebuilt;
}

CCommandPelkorHelp::CCommandPelkorHelp() : host::Command(0, 0, nullptr, 0) {}

CCommandPelkorHelp::~CCommandPelkorHelp() = default;

geo::Uuid CCommandPelkorHelp::CommandUUID() { return geo::UuidFromString(kPelkorHelpCommandIdText); }

const wchar_t* CCommandPelkorHelp::EnglishCommandName() { return L"PelkorHelp"; }

host::Command::result CCommandPelkorHelp::RunCommand(const host::CommandContext&) {
  OpenHelpFileBeside(kHelpCommandModuleName);
  return pelkor_host::kCommandSuccess;
}
