// How the result of a picking run enters the document the run works on.
#ifndef PELKOR_PLUGIN_RESULT_DOCUMENT_H
#define PELKOR_PLUGIN_RESULT_DOCUMENT_H

#include "host_adapter.h"

class CPelkorDialog;

// Adds result, which this takes whatever the outcome, to the panel's
// document as a new brep object, with the run's history record filled in
// when the panel holds one and the host records history.  False, the
// brep deleted and the document unchanged, when the panel holds no
// document, there is no result, the record refuses a value, or the
// document refuses the object.
bool AddResultToDocument(CPelkorDialog& panel, geo::Brep* result);

#endif
