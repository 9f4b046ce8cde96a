// A toy plug-in module for the loader's tests.  Built several times: the
// definitions give each build its name, its command and its faults
// (TOY_WITHOUT_FAX drops an export, TOY_SDK_OFFSET changes the SDK version;
// TOY_WITH_PANEL registers the toy panel at load; TOY_WITH_HISTORY makes
// its command record history and replay it; TOY_WITH_PATCH adds the toy
// patch, started at load and stopped at unload).
// Every static object reports its construction and destruction through the
// driver, so a test reads their order and sees the module really unmapped.
#include <string>

#include "driver.h"
#ifdef TOY_WITH_HISTORY
#include "document/doc.h"
#include "geometry/line_curve.h"
#endif
#include "plugins/plugins.h"
#include "toolkit/toolkit.h"
#ifdef TOY_WITH_PANEL
#include "toy_panel.h"
#endif
#ifdef TOY_WITH_PATCH
#include "toy_patch.h"
#endif

#ifndef TOY_NAME
#define TOY_NAME "ToyA"
#endif
#ifndef TOY_COMMAND
#define TOY_COMMAND L"ToyRun"
#endif
#ifndef TOY_COMMAND_UUID
#define TOY_COMMAND_UUID "6d2a7c1e-0b44-4f58-9a3e-2c51d0e7b101"
#endif
#ifndef TOY_SDK_OFFSET
#define TOY_SDK_OFFSET 0
#endif

namespace {

void note(const std::string& event) { host::driver::NoteModuleEvent(std::string(TOY_NAME) + " " + event); }

struct Tracer {
  explicit Tracer(const char* name) : name_(name) { note(std::string("construct ") + name_); }
  ~Tracer() { note(std::string("destroy ") + name_); }
  const char* name_;
};

Tracer first_static("first static");

class ToyPlugIn : public host::UtilityPlugIn {
 public:
  ToyPlugIn() { note("construct plug-in"); }
  ~ToyPlugIn() override { note("destroy plug-in"); }
  geo::Uuid PlugInID() const override { return geo::UuidFromString("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"); }
  const wchar_t* PlugInName() const override { return L"Toy"; }
  const wchar_t* PlugInVersion() const override { return L"1.0.0.0"; }
  BOOL OnLoadPlugIn() override {
    note("OnLoadPlugIn");
#ifdef TOY_WITH_PANEL
    RegisterToyPanel();
#endif
#ifdef TOY_WITH_PATCH
    if (!ToyPatchLoad()) return FALSE;
#endif
    return host::driver::ToyLoadAnswer();
  }
  void OnUnloadPlugIn() override {
    note("OnUnloadPlugIn");
#ifdef TOY_WITH_PATCH
    ToyPatchUnload();
#endif
  }
};

ToyPlugIn the_plug_in;

class ToyCommand : public host::Command {
 public:
  ToyCommand() : host::Command(0, 0, nullptr, 0) { note("construct command"); }
  ~ToyCommand() override { note("destroy command"); }
  geo::Uuid CommandUUID() override { return geo::UuidFromString(TOY_COMMAND_UUID); }
  const wchar_t* EnglishCommandName() override { return TOY_COMMAND; }
  result RunCommand(const host::CommandContext& context) override {
    note(context.IsInteractive() ? "run interactive" : "run scripted");
#ifdef TOY_WITH_HISTORY
    // The segment joining the starts of the document's first two curves,
    // recorded with references to them.
    host::Doc* document = context.Document();
    if (document == nullptr || document->ObjectCount() < 2) return failure;
    const host::ObjRef inputs[2] = {host::ObjRef(document->Objects()[0]),
                                    host::ObjRef(document->Objects()[1])};
    host::History history(*this);
    history.SetObjRefValues(0, 2, inputs);
    history.SetHistoryVersion(1);
    host::CurveObject* output = Join(inputs[0], inputs[1]);
    if (output == nullptr) return failure;
    const bool added = document->AddCurveObject(*output->Curve(), nullptr, &history) != nullptr;
    delete output;
    return added ? success : failure;
#else
    return success;
#endif
  }
#ifdef TOY_WITH_HISTORY
  const host::Object* ReplayHistory(const host::HistoryRecord& record) override {
    note("replay");
    host::ObjRefArray inputs;
    if (!record.GetObjRefList(0, inputs) || inputs.Count() != 2) return nullptr;
    return Join(inputs[0], inputs[1]);
  }

 private:
  static host::CurveObject* Join(const host::ObjRef& a, const host::ObjRef& b) {
    if (a.Curve() == nullptr || b.Curve() == nullptr) return nullptr;
    auto* object = new host::CurveObject();
    object->SetCurve(new geo::LineCurve(a.Curve()->PointAt(a.Curve()->Domain().Min()),
                                        b.Curve()->PointAt(b.Curve()->Domain().Min())));
    return object;
  }
#endif
};

ToyCommand the_command;

class ToyApp : public CWinApp {
 public:
  ToyApp() { note("construct app"); }
  ~ToyApp() override { note("destroy app"); }
  BOOL InitInstance() override {
    note("InitInstance");
    // A class and a window of the module's own, left for the host to take
    // away when it unmaps the module.
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
      return DefWindowProcW(window, message, wparam, lparam);
    };
    window_class.lpszClassName = L"" TOY_NAME "Window";
    RegisterClassW(&window_class);
    CreateWindowExW(0, window_class.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                    nullptr, nullptr, nullptr);
    return CWinApp::InitInstance() && host::driver::ToyInitAnswer();
  }
  int ExitInstance() override {
    note("ExitInstance");
    return CWinApp::ExitInstance();
  }
};

ToyApp the_app;

}  // namespace

PELKOR_PLUGIN_EXPORT int PlugInSdkVersion() { return host::kPlugInSdkVersion + TOY_SDK_OFFSET; }
PELKOR_PLUGIN_EXPORT int PlugInSdkServiceRelease() { return 201604045; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInId() { return L"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"; }
PELKOR_PLUGIN_EXPORT const char* PlugInVersion() { return "1.0.0.0"; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInName() { return L"Toy"; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInDeveloperOrganization() { return L"Toy Makers"; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInDeveloperAddress() { return L"1 Test Street\r\nTestville"; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInDeveloperCountry() { return L"Testland"; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInDeveloperPhone() { return L"+00 000 0001"; }
#ifndef TOY_WITHOUT_FAX
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInDeveloperFax() { return L"+00 000 0002"; }
#endif
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInDeveloperEmail() { return L"toys@example.org"; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInDeveloperWebsite() { return L"https://example.org/toys"; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInUpdateURL() { return L"https://example.org/toys"; }
