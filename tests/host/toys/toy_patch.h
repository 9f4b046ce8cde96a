// The toy patch: a plug-in part that makes a ruled patch between picked
// curves, with a dock-bar panel listing the picks, a conduit that tells
// the panel when their count changes, the kernel started at load and
// stopped at unload, and a command whose history replays the patch.
#ifndef PELKOR_TOY_PATCH_H
#define PELKOR_TOY_PATCH_H

#define TOY_PATCH_COMMAND L"ToyPatch"
#define TOY_PATCH_TAB_ID "8b1f4c2a-6d3e-4f70-9a85-1c2d3e4f5a60"

// Called by the toy plug-in's OnLoadPlugIn and OnUnloadPlugIn: starts the
// kernel and registers the panel; stops the kernel.  False when either
// start fails.
bool ToyPatchLoad();
void ToyPatchUnload();

#endif
