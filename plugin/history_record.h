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

// Fills the running command's record from the run's picks (each picked
// object with an active record, in pick order; none gives empty roles)
// and the options the panel's controls show; false without a record, on
// an allocation failure, or at the first value the record refuses.
bool WriteHistoryRecord(CPelkorDialog& panel);

// Writes the first character of value's decimal text and a space at
// position; the position after them.  A value whose text does not fit
// three characters (two digits, or a sign and a digit) writes 0.
wchar_t* AppendDigit(int32_t value, wchar_t* position);

// Rebuilds the surface of record in session (which starts empty and is the
// caller's to release): a new brep object for the host, or null when the
// record cannot be rebuilt: no inputs, missing roles or options, fewer
// than two integers per input in the roles or eight in the options, an
// input without geometry, anything the kernel refuses, no brep.  Prints
// nothing.
host::Object* RebuildFromHistory(KernelSession& session, const host::HistoryRecord& record);

// The record's inputs as constraints of session's surface, with the
// stored continuity (1 or 2, anything else position) and role (nonzero:
// boundary); false without inputs or roles, when the roles run short, or
// at the first input that has no geometry or that the kernel refuses.
// The records made for them are dropped: the ids go with the session.
bool AddConstraintsFromHistory(KernelSession& session, const host::HistoryRecord& record);

#endif
