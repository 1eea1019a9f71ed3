#include "TamberSetup/task_xml_parser.h"

#include <string_view>
#include <utility>
#include <vector>

#include "TamberSetup/runtime_object.h"
#include "TamberSetup/setup_thread.h"
#include "TamberSetup/task_context.h"
#include "base/logging.h"
#include "base/memory/ref_counted.h"
#include "tinyxml2.h"

namespace task_object {

namespace {

constexpr std::string_view kAsciiWhitespace = " \t\n\v\f\r";

std::string_view TrimWhitespace(std::string_view text) {
  const size_t begin = text.find_first_not_of(kAsciiWhitespace);
  if (begin == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(kAsciiWhitespace);
  return text.substr(begin, end - begin + 1);
}

// The pieces of a ';'-separated attribute, each trimmed; empty pieces are kept (callers
// decide), but a missing or blank value is no list at all.
std::vector<std::string> SplitList(const char* value) {
  std::vector<std::string> pieces;
  if (!value || TrimWhitespace(value).empty()) return pieces;
  std::string_view rest(value);
  while (true) {
    const size_t semicolon = rest.find(';');
    pieces.emplace_back(TrimWhitespace(rest.substr(0, semicolon)));
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return pieces;
}

int SetupThreadIdFromName(const char* thread) {
  if (!thread) return setup::SetupThread::ID_COUNT;
  const std::string_view name(thread);
  if (name == "UI") return setup::SetupThread::UI;
  if (name == "File") return setup::SetupThread::FILE;
  if (name == "Dispatch") return setup::SetupThread::DISPATCH;
  // A graph fault, but the node can still run on a thread of its own.
  NOT_REACHED() << "unknown thread " << name;
  return setup::SetupThread::ID_COUNT;
}

// Nodes may be named before their element is read; the name then makes a placeholder.
RuntimeObject* FindOrAddRuntimeObject(TaskContext* context, const std::string& name) {
  if (RuntimeObject* node = context->FindRuntimeObject(name)) return node;
  auto node = base::MakeRefCounted<RuntimeObject>(name);
  // Cannot be refused: no node of that name exists, as just looked up.
  static_cast<void>(context->AddRuntimeObject(node));
  return node.get();
}

void ReadIn(const tinyxml2::XMLElement* in, TaskContext* context, RuntimeObject* node) {
  for (const std::string& name : SplitList(in->Attribute("object"))) {
    if (!name.empty()) node->AddInObject(FindOrAddRuntimeObject(context, name));
  }
  for (const std::string& piece : SplitList(in->Attribute("condition"))) {
    const size_t equals = piece.find('=');
    if (equals == std::string::npos || equals + 1 == piece.size()) continue;
    node->AddCondition(piece.substr(0, equals), piece.substr(equals + 1));
  }
  for (std::string& param : SplitList(in->Attribute("param"))) node->AddInParam(std::move(param));
}

void ReadOut(const tinyxml2::XMLElement* out, TaskContext* context, RuntimeObject* node) {
  for (const std::string& name : SplitList(out->Attribute("object"))) {
    if (!name.empty()) node->AddOutObject(FindOrAddRuntimeObject(context, name));
  }
  for (std::string& param : SplitList(out->Attribute("param"))) node->AddOutParam(std::move(param));
}

bool ReadRuntimeObject(const tinyxml2::XMLElement* element, const base::RefPtr<TaskProto>& proto,
                       TaskContext* context) {
  const char* name = element->Attribute("name");
  if (!name) {
    LOG_LINE(ERROR) << "RuntimeObject without name in Task " << proto->name();
    return false;
  }
  RuntimeObject* node = FindOrAddRuntimeObject(context, name);
  if (node->defined()) {
    LOG_LINE(ERROR) << "RuntimeObject " << name << " is defined twice";
    return false;
  }
  node->set_setup_thread_id(SetupThreadIdFromName(element->Attribute("thread")));
  if (const tinyxml2::XMLElement* in = element->FirstChildElement("In")) ReadIn(in, context, node);
  if (const tinyxml2::XMLElement* out = element->FirstChildElement("Out")) ReadOut(out, context, node);
  node->SetTaskProto(proto);
  node->set_defined();
  return true;
}

bool ReadTask(const tinyxml2::XMLElement* element, TaskContext* context) {
  const char* name = element->Attribute("name");
  if (!name) {
    LOG_LINE(ERROR) << "Task without name";
    return false;
  }
  if (context->FindTaskProto(name)) {
    LOG_LINE(ERROR) << "Task " << name << " is defined twice";
    return false;
  }
  const char* class_name = element->Attribute("class");
  if (!class_name) {
    LOG_LINE(ERROR) << "Task " << name << " has no class";
    return false;
  }
  auto proto = base::MakeRefCounted<TaskProto>(name, class_name);
  // Cannot be refused: a Task of that name was ruled out above.
  static_cast<void>(context->AddTaskProto(proto));
  // Every element from the first RuntimeObject on is a node, whatever its name.
  for (const tinyxml2::XMLElement* node = element->FirstChildElement("RuntimeObject"); node;
       node = node->NextSiblingElement()) {
    if (!ReadRuntimeObject(node, proto, context)) return false;
  }
  return true;
}

bool ReadGraph(const tinyxml2::XMLDocument& document, TaskContext* context) {
  const tinyxml2::XMLElement* root = document.FirstChildElement("Tasks");
  if (!root) {
    LOG_LINE(ERROR) << "no Tasks element";
    return false;
  }
  const char* start_name = root->Attribute("start");
  if (!start_name) {
    LOG_LINE(ERROR) << "Tasks has no start";
    return false;
  }
  if (context->FindRuntimeObject(start_name)) {
    LOG_LINE(ERROR) << "start RuntimeObject " << start_name << " exists already";
    return false;
  }
  auto start = base::MakeRefCounted<RuntimeObject>(start_name);
  // Cannot be refused: a node of that name was ruled out above.
  static_cast<void>(context->AddRuntimeObject(start));
  context->set_start_runtime_object(start);

  // Every element from the first Task on is a Task, whatever its name.
  for (const tinyxml2::XMLElement* task = root->FirstChildElement("Task"); task;
       task = task->NextSiblingElement()) {
    if (!ReadTask(task, context)) return false;
  }

  for (const auto& [hash, node] : context->runtime_objects()) {
    if (!node->defined()) LOG_LINE(ERROR) << "RuntimeObject " << node->name() << " is not defined";
  }
  return context->AllDefined();
}

}  // namespace

TaskXmlParser::TaskXmlParser(uint16_t resource_id, std::wstring resource_type, HMODULE module)
    : resource_id_(resource_id), resource_type_(std::move(resource_type)), module_(module) {}

void TaskXmlParser::Init(uint16_t resource_id, std::wstring resource_type, HMODULE module) {
  resource_id_ = resource_id;
  resource_type_ = std::move(resource_type);
  module_ = module;
}

bool TaskXmlParser::LoadText(std::string* text) const {
  HRSRC resource = ::FindResourceW(module_, MAKEINTRESOURCEW(resource_id_), resource_type_.c_str());
  if (!resource) return false;
  HGLOBAL loaded = ::LoadResource(module_, resource);
  if (!loaded) return false;
  // 0 both for an empty resource and on failure; an empty text is the parser's to report.
  const DWORD size = ::SizeofResource(module_, resource);
  const void* data = ::LockResource(loaded);
  if (!data && size) return false;
  // The resource is not NUL-terminated.
  if (size) text->assign(static_cast<const char*>(data), size);
  ::FreeResource(loaded);
  return true;
}

bool TaskXmlParser::Parse(TaskContext* context) const {
  std::string text;
  if (!LoadText(&text)) {
    LOG_LINE(ERROR) << resource_id_ << ": "
                    << "\xD7\xCA\xD4\xB4\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC" /* 资源获取失败 */;
    return false;
  }
  tinyxml2::XMLDocument document;
  document.Parse(text.c_str(), text.size());
  if (document.Error()) {
    LOG_LINE(ERROR) << "ErrorID = " << static_cast<int>(document.ErrorID());
    return false;
  }
  return ReadGraph(document, context);
}

}  // namespace task_object
