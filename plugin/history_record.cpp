// Writing and replaying the history of a created surface.
#include "history_record.h"

bool WriteHistoryRecord(CPelkorDialog&) { return false; }

wchar_t* AppendDigit(int32_t, wchar_t* position) { return position; }

host::Object* RebuildFromHistory(KernelSession&, const host::HistoryRecord&) { return nullptr; }

bool AddConstraintsFromHistory(KernelSession&, const host::HistoryRecord&) { return false; }
