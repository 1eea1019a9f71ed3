/*
 * Tests TaskXmlParser, which reads a graph from an "XML" resource of a module into a TaskContext.
 * One test checks the embedded uninstall graph node by node for name, class, thread, conditions
 * and out targets, and that the parser leaves waits, params and tasks empty. A table of small
 * graphs checks list splitting and trimming, condition splitting, exact thread names, a byte-order
 * mark and element order, and for each graph that must fail, the ERROR line the parser logs. Each
 * case gets a fresh context and a fresh log capture, so lines from one case cannot satisfy
 * another.
 */
#include "TamberSetup/task_xml_parser.h"

#include "base/win/windows_include.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "TamberSetup/runtime_object.h"
#include "TamberSetup/setup_thread.h"
#include "TamberSetup/task_context.h"
#include "TamberSetup/task_graph_resources.h"
#include "base/memory/ref_counted.h"
#include "gtest/gtest.h"
#include "tests/support/log_capture.h"

namespace task_object {
namespace {

using setup::SetupThread;
using Conditions = std::vector<RuntimeObject::Condition>;
using Strings = std::vector<std::string>;

// Keeps list order, so out targets are compared in the order the graph gives them.
Strings Names(const std::vector<base::RefPtr<RuntimeObject>>& nodes) {
  Strings names;
  for (const auto& node : nodes) names.push_back(node->name());
  return names;
}

// Awaited nodes by name, each with its finished mark.
std::vector<std::pair<std::string, bool>> InNames(const RuntimeObject::InObjects& nodes) {
  // Sorted, so the comparison does not depend on the order InObjects yields its entries.
  std::vector<std::pair<std::string, bool>> names;
  for (const auto& [node, finished] : nodes) names.emplace_back(node->name(), finished);
  std::sort(names.begin(), names.end());
  return names;
}

// Every node of the embedded graph must match its row exactly; ERROR lines or extra nodes fail the
// test.
TEST(TaskXmlParserTest, EmbeddedGraphMatchesTheUninstallFlow) {
  struct NodeRow {
    const char* name;
    const char* class_name;
    int thread;
    Conditions conditions;
    Strings out;
  };
  // Nodes that run on a thread of their own are given ID_COUNT by the parser, since it lies past
  // every named setup thread.
  const int kPrivate = SetupThread::ID_COUNT;
  const NodeRow rows[] = {
      {"StartUninstall", "StartUninstall", SetupThread::UI, {},
       {"CheckOvrinRunning", "ExitUninstall_ResultCancel"}},
      {"CheckOvrinRunning", "CheckOvrinRunning", SetupThread::UI, {{"CheckResult", "ResultOK"}},
       {"GetUninstallEnvironment", "ExitUninstall_ResultCancel"}},
      {"GetUninstallEnvironment", "GetUninstallEnvironment", kPrivate,
       {{"CheckResult", "ResultOK"}}, {"KillKelvaneProcess", "CompleteUninstall_NotNeedInstall"}},
      {"KillKelvaneProcess", "KillKelvaneProcess", kPrivate, {{"NeedUnistall", "true"}},
       {"TaskbarUnpinShortLink"}},
      {"TaskbarUnpinShortLink", "TaskbarUnpinShortLink", SetupThread::FILE, {}, {"DeleteFiles"}},
      {"DeleteFiles", "DeleteFiles", SetupThread::FILE, {}, {"ClearInstallDir"}},
      // Its In element carries only a thread attribute, which is not read.
      {"ClearInstallDir", "ClearInstallDir", kPrivate, {}, {"ClearUninstallTempDir"}},
      {"ClearUninstallTempDir", "ClearUninstallTempDir", kPrivate, {}, {"CompleteUninstall"}},
      {"CompleteUninstall", "CompleteUninstall", kPrivate, {}, {"ExitUninstall"}},
      {"CompleteUninstall_NotNeedInstall", "CompleteUninstall", kPrivate,
       {{"NeedUnistall", "false"}}, {"ExitUninstall"}},
      {"ExitUninstall", "TaskExit", kPrivate, {}, {}},
      {"ExitUninstall_ResultCancel", "TaskExit", kPrivate, {{"CheckResult", "ResultCancel"}}, {}},
  };

  auto context = base::MakeRefCounted<TaskContext>();
  test_support::LogCapture log;
  // A null module makes the parser read the resource from this executable.
  ASSERT_TRUE(TaskXmlParser(GRAPH_EMBEDDED, L"XML", nullptr).Parse(context.get()));
  EXPECT_FALSE(log.HasLevel("ERROR"));

  ASSERT_NE(nullptr, context->start_runtime_object());
  EXPECT_EQ(context->FindRuntimeObject("StartUninstall"), context->start_runtime_object());
  // Twelve nodes but ten prototypes, because CompleteUninstall and TaskExit each serve two nodes.
  EXPECT_EQ(std::size(rows), context->runtime_objects().size());
  EXPECT_EQ(10u, context->task_protos().size());

  for (const NodeRow& row : rows) {
    SCOPED_TRACE(row.name);
    RuntimeObject* node = context->FindRuntimeObject(row.name);
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(row.name, node->name());
    EXPECT_TRUE(node->defined());
    EXPECT_EQ(row.thread, node->setup_thread_id());
    // No node in this graph waits on another, so every In list is empty.
    EXPECT_TRUE(node->in_objects().empty());
    EXPECT_EQ(row.conditions, node->conditions());
    EXPECT_TRUE(node->in_params().empty());
    EXPECT_EQ(row.out, Names(node->out_objects()));
    // Out links must point at the context's own node objects, the same ones a name lookup returns.
    for (const auto& target : node->out_objects()) {
      EXPECT_EQ(context->FindRuntimeObject(target->name()), target.get());
    }
    EXPECT_TRUE(node->out_params().empty());
    ASSERT_NE(nullptr, node->task_proto());
    // In this graph each prototype is named after its class, so both fields match the row's class.
    EXPECT_EQ(row.class_name, node->task_proto()->name());
    EXPECT_EQ(row.class_name, node->task_proto()->class_name());
    EXPECT_EQ(context->FindTaskProto(row.class_name), node->task_proto());
    // Parsing sets only the prototype; the node holds no task yet.
    EXPECT_EQ(nullptr, node->task());
  }
}

// Records a failure for an absent name and returns null, so callers check the pointer before using
// it.
RuntimeObject* Node(const TaskContext& context, const char* name) {
  RuntimeObject* node = context.FindRuntimeObject(name);
  EXPECT_NE(nullptr, node) << name;
  return node;
}

struct GraphCase {
  const char* name;
  uint16_t id;
  // A named module must already be loaded, since the test only looks it up.
  const wchar_t* module;  // null: this executable
  bool parses;
  const char* error;  // the ERROR line expected, or null for none
  void (*check)(const TaskContext& context);
};

// Compared byte for byte against the text after an expected line that ends in ": ".
const char kResourceFailed[] = "\xD7\xCA\xD4\xB4\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC";  // 资源获取失败

// Each case parses one graph resource and gives the result and ERROR line it expects, plus an
// optional check of the filled context.
const GraphCase kGraphCases[] = {
    {"lists are cut at ';' and trimmed", GRAPH_LIST_TRIM, nullptr, true, nullptr,
     [](const TaskContext& context) {
       RuntimeObject* a = Node(context, "A");
       RuntimeObject* b = Node(context, "B");
       ASSERT_TRUE(a && b);
       // Items keep their order and are trimmed; empty items between separators stay, as the "" in
       // A's params show.
       EXPECT_EQ((Strings{"B", "C"}), Names(a->out_objects()));
       using InList = std::vector<std::pair<std::string, bool>>;
       EXPECT_EQ((InList{{"B", false}, {"C", false}}), InNames(a->in_objects()));
       // A blank attribute on B gives no list at all, not a list with one empty item.
       EXPECT_EQ((Strings{"p1", "", "p2"}), a->in_params());
       EXPECT_EQ((Strings{"", ""}), a->out_params());
       // Blank values give no list at all.
       EXPECT_TRUE(b->in_objects().empty());
       EXPECT_TRUE(b->conditions().empty());
       EXPECT_TRUE(b->in_params().empty());
       EXPECT_TRUE(b->out_objects().empty());
       EXPECT_TRUE(b->out_params().empty());
     }},
    {"conditions split at the first '='", GRAPH_CONDITIONS, nullptr, true, nullptr,
     [](const TaskContext& context) {
       RuntimeObject* a = Node(context, "A");
       RuntimeObject* b = Node(context, "B");
       ASSERT_TRUE(a && b);
       // Only the first '=' splits: "Key=a=b" gives key "Key" and value "a=b". Spaces around '='
       // stay, so "x = y" gives "x " and " y".
       EXPECT_EQ((Conditions{{"Key", "a=b"}, {"x ", " y"}}), a->conditions());
       EXPECT_TRUE(b->conditions().empty());
     }},
    {"thread names are exact", GRAPH_THREAD_NAMES, nullptr, true, nullptr,
     [](const TaskContext& context) {
       RuntimeObject* a = Node(context, "A");
       RuntimeObject* b = Node(context, "B");
       RuntimeObject* c = Node(context, "C");
       ASSERT_TRUE(a && b && c);
       // A thread name that differs from every known one in any way gives ID_COUNT, the value used
       // for a node's own thread.
       EXPECT_EQ(SetupThread::ID_COUNT, a->setup_thread_id());
       EXPECT_EQ(SetupThread::DISPATCH, b->setup_thread_id());
       EXPECT_EQ(SetupThread::FILE, c->setup_thread_id());
     }},
    {"byte-order mark", GRAPH_BOM, nullptr, true, nullptr,
     [](const TaskContext& context) {
       RuntimeObject* a = Node(context, "A");
       ASSERT_TRUE(a);
       EXPECT_EQ(a, context.start_runtime_object());
       EXPECT_EQ(SetupThread::UI, a->setup_thread_id());
       EXPECT_EQ("C", a->task_proto()->class_name());
     }},
    {"element order", GRAPH_ELEMENT_ORDER, nullptr, true, nullptr,
     [](const TaskContext& context) {
       // Only two prototypes and three nodes are kept, and "Skipped" is not among the prototypes.
       EXPECT_EQ(2u, context.task_protos().size());
       EXPECT_EQ(nullptr, context.FindTaskProto("Skipped"));
       EXPECT_EQ(3u, context.runtime_objects().size());
       RuntimeObject* a = Node(context, "A");
       RuntimeObject* b = Node(context, "B");
       RuntimeObject* c = Node(context, "C");
       ASSERT_TRUE(a && b && c);
       EXPECT_EQ((Strings{"B"}), Names(a->out_objects()));
       EXPECT_EQ((Conditions{{"First", "1"}}), a->conditions());
       EXPECT_TRUE(a->in_objects().empty());
       EXPECT_EQ("C2", b->task_proto()->class_name());
       EXPECT_EQ("C2", c->task_proto()->class_name());
       EXPECT_EQ(SetupThread::FILE, c->setup_thread_id());
     }},
    {"Out names a node that is never defined", GRAPH_UNDEFINED_OUT, nullptr, false,
     "RuntimeObject Ghost is not defined", nullptr},
    {"empty document", GRAPH_EMPTY, nullptr, false, "ErrorID = 13", nullptr},
    {"broken document", GRAPH_BROKEN, nullptr, false, "ErrorID = 14", nullptr},
    {"missing resource", GRAPH_MISSING, nullptr, false, "4099: ", nullptr},
    {"module without the graph", GRAPH_EMBEDDED, L"kernel32.dll", false, "4000: ", nullptr},
    {"no Tasks root", GRAPH_NO_ROOT, nullptr, false, "no Tasks element", nullptr},
    {"no start", GRAPH_NO_START, nullptr, false, "Tasks has no start", nullptr},
    {"Task without name", GRAPH_TASK_WITHOUT_NAME, nullptr, false, "Task without name", nullptr},
    {"Task without class", GRAPH_TASK_WITHOUT_CLASS, nullptr, false, "Task T has no class",
     nullptr},
    {"RuntimeObject without name", GRAPH_NODE_WITHOUT_NAME, nullptr, false,
     "RuntimeObject without name in Task T", nullptr},
    {"Task defined twice", GRAPH_DUPLICATE_TASK, nullptr, false, "Task T is defined twice",
     nullptr},
    {"RuntimeObject defined twice", GRAPH_DUPLICATE_NODE, nullptr, false,
     "RuntimeObject A is defined twice", nullptr},
};

TEST(TaskXmlParserTest, SmallGraphs) {
  for (const GraphCase& c : kGraphCases) {
    SCOPED_TRACE(c.name);
    // GetModuleHandleW does not load a module; it only finds one already in the process, hence the
    // assert right after.
    HMODULE module = c.module ? ::GetModuleHandleW(c.module) : nullptr;
    ASSERT_TRUE(!c.module || module);
    auto context = base::MakeRefCounted<TaskContext>();
    test_support::LogCapture log;
    EXPECT_EQ(c.parses, TaskXmlParser(c.id, L"XML", module).Parse(context.get()));
    if (c.error) {
      // For the resource cases "4099: " and "4000: " the expected line is the number, then
      // kResourceFailed.
      std::string error = c.error;
      // The resource failure names the identifier, then the Chinese text.
      if (error.ends_with(": ")) error += kResourceFailed;
      EXPECT_TRUE(log.HasLine("ERROR", error)) << "expected ERROR line: " << error;
    } else {
      // With no error expected, an ERROR line of any text fails the case.
      EXPECT_FALSE(log.HasLevel("ERROR"));
    }
    // Runs only for cases that give a check; those are the cases that parse.
    if (c.check) c.check(*context);
  }
}

}  // namespace
}  // namespace task_object
