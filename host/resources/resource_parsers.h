// The readers of the typed resources the set keeps parsed.  Each reads
// one resource's data and refuses, with the reason, anything malformed.
#ifndef PELKOR_HOST_RESOURCE_PARSERS_H
#define PELKOR_HOST_RESOURCE_PARSERS_H

#include <string>
#include <vector>

#include "resources/resources.h"

namespace host {

bool ParseDialogTemplate(const std::vector<unsigned char>& data, DialogTemplate* out,
                         std::string* error);
bool ParseVersionInfo(const std::vector<unsigned char>& data, VersionInfo* out,
                      std::string* error);

}  // namespace host

#endif
