// ShellExecuteW as a headless host offers it: each call is written to a log
// the tests read and nothing is run, so opening a help file or a web page
// from a module is visible without leaving the test.
#ifndef PELKOR_HOST_SHELL_EXECUTE_H
#define PELKOR_HOST_SHELL_EXECUTE_H

#include <string>
#include <vector>

#include "runtime/handles.h"

// The platform's answer for a missing file; success is any answer above 32.
#define SE_ERR_FNF 2

extern "C" {

// Logs one line naming the call, e.g.
//   ShellExecuteW("open", "C:\Tools\Toy\ToyHelp.chm", null, null, 1)
// (texts quoted, null pointers as null, the window left out) and runs
// nothing.  Answers a value above 32 as the platform does on success, or
// SE_ERR_FNF when file is null or empty.
HINSTANCE ShellExecuteW(HWND hwnd, const wchar_t* verb, const wchar_t* file,
                        const wchar_t* parameters, const wchar_t* directory,
                        int show);

}  // extern "C"

#endif
