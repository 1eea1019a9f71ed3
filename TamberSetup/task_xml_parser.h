#ifndef TAMBERSETUP_TASK_XML_PARSER_H_
#define TAMBERSETUP_TASK_XML_PARSER_H_

#include "base/win/windows_include.h"

#include <cstdint>
#include <string>

namespace task_object {

class TaskContext;

// Reads the task graph from an XML document compiled into a module as a resource.
class TaskXmlParser {
 public:
  TaskXmlParser() = default;
  // A null module stands for the executable itself.
  TaskXmlParser(uint16_t resource_id, std::wstring resource_type, HMODULE module);

  void Init(uint16_t resource_id, std::wstring resource_type, HMODULE module);

  // Fills `context` with the graph. False when the resource is missing, the XML is
  // broken, the graph breaks a structural rule, or a node is named but never defined;
  // each case is logged. The context may then hold part of the graph.
  [[nodiscard]] bool Parse(TaskContext* context) const;

  uint16_t resource_id() const { return resource_id_; }
  const std::wstring& resource_type() const { return resource_type_; }
  HMODULE module() const { return module_; }

 private:
  [[nodiscard]] bool LoadText(std::string* text) const;

  uint16_t resource_id_ = 0;
  std::wstring resource_type_;
  HMODULE module_ = nullptr;
};

}  // namespace task_object

#endif  // TAMBERSETUP_TASK_XML_PARSER_H_
