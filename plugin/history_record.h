// The history a created surface carries: its inputs, their continuity and
// role, and the solve options, from which the main command rebuilds the
// surface when the host replays the record after an input was edited.
// Saved documents hold these records, so the layout of the values is
// fixed: version 300, value 0 the input references, value 1 "c b" per
// input, value 2 the eight options.
#ifndef PELKOR_PLUGIN_HISTORY_RECORD_H
#define PELKOR_PLUGIN_HISTORY_RECORD_H

#include <cstdint>

#include "host_adapter.h"
#include "kernel_session.h"

class CPelkorDialog;

constexpr int kPelkorHistoryVersion = 300;

// Fills the running command's record from the run's picks and the panel's
// options; false at the first value the record refuses.
bool WriteHistoryRecord(CPelkorDialog& panel);

// Writes the first character of value's decimal text and a space at
// position; the position after them.
wchar_t* AppendDigit(int32_t value, wchar_t* position);

// Rebuilds the surface of record in session (which starts empty and is the
// caller's to release): a new brep object for the host, or null when the
// record cannot be rebuilt.
host::Object* RebuildFromHistory(KernelSession& session, const host::HistoryRecord& record);

// The record's inputs as constraints of session's surface; false at the
// first input that has no geometry or that the kernel refuses.
bool AddConstraintsFromHistory(KernelSession& session, const host::HistoryRecord& record);

#endif
