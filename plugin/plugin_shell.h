// The plug-in's frame: the plug-in object that starts and stops the kernel
// and registers the panel, the application object, and the texts the
// information exports and the plug-in object share.
#ifndef PELKOR_PLUGIN_PLUGIN_SHELL_H
#define PELKOR_PLUGIN_PLUGIN_SHELL_H

#include "host_adapter.h"

// The plug-in's identifier, hex groups 8-4-4-4-12 without braces.
constexpr const wchar_t* kPelkorPlugInIdText = L"5E751750-4572-4921-A4EF-1CB453F391DE";
constexpr const wchar_t* kPelkorPlugInName = L"Pelkor";
constexpr const char* kPelkorPlugInVersion = "3.0.3.0";
// The SDK the plug-in is built for, and its service release.
constexpr int kPelkorSdkVersion = 201103035;
constexpr int kPelkorSdkServiceRelease = 201604045;

constexpr const wchar_t* kPelkorDeveloperOrganization = L"Pelkor Developers";
constexpr const wchar_t* kPelkorDeveloperAddress = L"12 Spline Lane\r\nFairfield 4021";
constexpr const wchar_t* kPelkorDeveloperCountry = L"Finland";
constexpr const wchar_t* kPelkorDeveloperPhone = L"+358 9 000 0101";
constexpr const wchar_t* kPelkorDeveloperFax = L"+358 9 000 0102";
constexpr const wchar_t* kPelkorDeveloperEmail = L"support@pelkor.example.org";
constexpr const wchar_t* kPelkorDeveloperWebsite = L"https://pelkor.example.org";

// The identifier, parsed afresh on every call.
geo::Uuid PelkorPlugInId();

// String id of the plug-in's own string table, loaded with the plug-in's
// module state current; empty when the table lacks it.
geo::WString PlugInString(int id);

class CPelkorPlugIn : public host::UtilityPlugIn {
 public:
  CPelkorPlugIn();
  ~CPelkorPlugIn() override;

  geo::Uuid PlugInID() const override;
  const wchar_t* PlugInName() const override;
  const wchar_t* PlugInVersion() const override;
  // Starts the kernel, then registers the panel; 0 when the kernel does
  // not start, nothing registered.
  BOOL OnLoadPlugIn() override;
  // Stops the kernel and frees the knot buffers; harmless when repeated.
  void OnUnloadPlugIn() override;

 private:
  geo::WString version_;
};

class CPelkorApp : public CWinApp {
 public:
  CPelkorApp();
  ~CPelkorApp() override;
  // Runs the base start-up and answers TRUE whatever it answered.
  BOOL InitInstance() override;
  int ExitInstance() override;

 protected:
  DECLARE_MESSAGE_MAP()
};

#endif
