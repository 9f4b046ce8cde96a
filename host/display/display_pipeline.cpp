// Every drawing call becomes one event: its name, its values as text, the
// addresses it was handed, the view and the object colour.
#include "display/display_pipeline.h"

#include <cstdio>
#include <cwchar>

#include "app/event_log.h"
#include "display/view.h"
#include "text/utf8.h"

namespace host {

namespace {

// Turns drawing calls into log text; nothing is rasterised here. The formatters build the argument
// string, Log adds the view's title and the object colour in force at that moment, and LogDrawing
// fills an Event and passes it to LogEvent. While a pipeline lives, its view's viewport points
// back to it, so surfaces drawn through the viewport are logged in the same object colour.
std::string number(double value) {
  char text[32];
  // Twelve significant digits hide rounding noise: 0.1 + 0.2 logs as 0.3. The longest result, such
  // as -1.23456789012e-308, fits the buffer easily.
  std::snprintf(text, sizeof text, "%.12g", value);
  return text;
}

std::string point_text(const geo::Point3d& p) {
  return "(" + number(p.x) + ", " + number(p.y) + ", " + number(p.z) + ")";
}

std::string quoted(const wchar_t* text) {
  // A null pointer logs without quotation marks, so it differs from the text "null"; it must be
  // caught before wcslen reads it.
  if (text == nullptr) return "null";
  return "\"" + geo::Utf8FromWide(text, std::wcslen(text)) + "\"";
}

}  // namespace

std::string ColorText(const geo::Color& color) {
  return "(" + std::to_string(color.Red()) + ", " + std::to_string(color.Green()) + ", " +
         std::to_string(color.Blue()) + ")";
}

DisplayPipeline::DisplayPipeline(View& view) : view_(view) {
  view_.ActiveViewport().drawing_ = this;
}

DisplayPipeline::~DisplayPipeline() {
  // Cleared only if still ours: a later pipeline on the same view has taken the pointer over, and
  // must keep it.
  if (view_.ActiveViewport().drawing_ == this) view_.ActiveViewport().drawing_ = nullptr;
}

// Handing back the old colour lets a conduit restore it after drawing.
geo::Color DisplayPipeline::SetObjectColor(const geo::Color& color) {
  const geo::Color previous = color_;
  color_ = color;
  return previous;
}

const geo::Viewport& DisplayPipeline::VP() const { return view_.ActiveViewport().VP(); }

Viewport* DisplayPipeline::GetVP() { return &view_.ActiveViewport(); }

const DisplayPipelineAttributes* DisplayPipeline::DisplayAttrs() const {
  return view_.DisplayAttributes();
}

bool DisplayPipeline::SetupDisplayMaterial(DisplayPipelineMaterial& material, const Doc* document,
                                           const Object* object, const void* attributes) {
  // Logged before the null test, so a refused call shows in the log too.
  Log("SetupDisplayMaterial", document != nullptr ? "" : "no document",
             {&material, document, object, attributes});
  if (document == nullptr) return false;
  // Only the document is stored in the material; object and attributes go no further than the log.
  material.m_document = document;
  return true;
}

void DisplayPipeline::DrawLine(const geo::Point3d& from, const geo::Point3d& to,
                               const geo::Color& color, int thickness, unsigned int pattern) {
  char pattern_text[16];
  // Padded to eight hex digits, so 0xFF logs as 0x000000FF.
  std::snprintf(pattern_text, sizeof pattern_text, "0x%08X", pattern);
  Log("DrawLine",
             point_text(from) + " to " + point_text(to) + ", colour " + ColorText(color) +
                 ", thickness " + std::to_string(thickness) + ", pattern " + pattern_text,
             {});
}

void DisplayPipeline::Draw2dText(const wchar_t* text, int x, int y, int justification, int height) {
  Log("Draw2dText",
             quoted(text) + " at (" + std::to_string(x) + ", " + std::to_string(y) + "), " +
                 std::to_string(justification) + ", " + std::to_string(height),
             {});
}

void DisplayPipeline::DrawShadedBrep(const geo::Brep& brep, const DisplayPipelineMaterial* material) {
  Log("DrawShadedBrep",
             material != nullptr ? "material " + ColorText(material->m_diffuse) : "no material",
             {&brep, material});
}

void DisplayPipeline::DrawBrepWires(const geo::Brep& brep, const geo::Color& color, int wire_density) {
  Log("DrawBrepWires",
             "colour " + ColorText(color) + ", wire density " + std::to_string(wire_density),
             {&brep});
}

void DisplayPipeline::Log(const std::string& operation, const std::string& arguments,
                          const std::vector<const void*>& objects) const {
  // Takes color_ as it is now; a colour passed to DrawLine or DrawBrepWires appears only in the
  // arguments.
  LogDrawing(view_.Title(), color_, operation, arguments, objects);
}

void LogDrawing(const std::wstring& view, const geo::Color& color, const std::string& operation,
                const std::string& arguments, const std::vector<const void*>& objects) {
  Event event;
  event.operation = operation;
  event.arguments = arguments;
  event.objects = objects;
  event.view = view;
  event.drawn = true;
  event.color = color;
  LogEvent(event);
}

}  // namespace host
