// The panel's string table character for character, as the tests expect
// to find it in the module and on the command line.
#ifndef PELKOR_TESTS_PLUGIN_PANEL_STRINGS_H
#define PELKOR_TESTS_PLUGIN_PANEL_STRINGS_H

#include <string>
#include <utility>

namespace panel_strings {

inline constexpr std::pair<int, const wchar_t*> kPanelStrings[] = {
    {2007, L"Select curves and points"},
    {2008, L"Boundary"},
    {2009, L"Internal"},
    {2010, L"Point"},
    {2011, L"Curve"},
    {2012,
     L"Cannot create a surface from the input constraints. Fixing conflict constraints, "
     L"specifying additional constraints, uncheck the Trim option or relaxing precision may "
     L"solve the problem.\n"},
    {2013, L"Natural"},
    {2014, L"Normal to Curve"},
    {2015, L"Align to Adjacent Curve"},
    {2016,
     L"The generated surface might not strictly satisfy the specified tangent requirement "
     L"because of the overlap/gap between the boundary edges and inconsistent tangent "
     L"direction along the neighboring geometries.\n"},
    {2017,
     L"The generated surface might not strictly satisfy the specified positional requirement "
     L"because of the overlap/gap between the boundary edges.\n"},
};

// The text of id in the table; empty when it has none.
inline std::wstring Text(int id) {
  for (const auto& [known, text] : kPanelStrings)
    if (known == id) return text;
  return std::wstring();
}

}  // namespace panel_strings

#endif
