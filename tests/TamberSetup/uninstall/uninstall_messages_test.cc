#include "TamberSetup/uninstall/uninstall_messages.h"

#include "gtest/gtest.h"

namespace uninstall::internal {
namespace {

TEST(UninstallMessagesTest, FillsTheNameEverywhereAndBreaksLinesInTheTextOnly) {
  const MessageBoxText message =
      FillMessageTemplate(L"[ProductName]\\n[ProductName]", L"a[ProductName]\\nb\\n[ProductName]",
                          L"[ProductName]\\n");
  // The inserted name is not searched again, but the line break pass sees it.
  EXPECT_EQ(L"[ProductName]\\n\\n[ProductName]\\n", message.caption);
  EXPECT_EQ(L"a[ProductName]\n\nb\n[ProductName]\n", message.text);
}

TEST(UninstallMessagesTest, ProductRunningBox) {
  const MessageBoxText message = OvrinRunningMessage();
  EXPECT_EQ(L"Ovrin正在运行", message.caption);
  EXPECT_EQ(L"Ovrin正在运行，安装无法继续。\r\n请关闭Ovrin并单击「重试」，或者单击「取消」退出安装。",
            message.text);
}

TEST(UninstallMessagesTest, CompletionBox) {
  const MessageBoxText message = CompleteUninstallMessage();
  EXPECT_EQ(L"Kelvane Ovrin卸载", message.caption);
  EXPECT_EQ(L"Kelvane Ovrin已成功地从您的计算机移除。", message.text);
}

// Distinct captions from the completion box's, and the log named as it is: a user folder
// beginning with n must not break the line.
TEST(UninstallMessagesTest, FailedRemovalBoxes) {
  const base::FilePath log(L"C:\\users\\nora\\AppData\\Roaming\\Kelvane\\Logs\\ovrin_uninstall.log");
  struct Case {
    const char* name;
    setup::RemovalOutcome outcome;
    std::wstring caption;
    std::wstring text;
  } cases[] = {
      {"not removed",
       {setup::RemovalOutcomeKind::kNotRemoved, "the manifest could not be read, ErrorID = 15", 0},
       L"Kelvane Ovrin卸载失败",
       L"Kelvane Ovrin未能从您的计算机移除：卸载信息无法读取或与已安装的产品不符。\n"
       L"详细信息请查看日志文件：\n" + log.value()},
      {"partly removed", {setup::RemovalOutcomeKind::kPartlyRemoved, "", 3},
       L"Kelvane Ovrin卸载未完成",
       L"Kelvane Ovrin未能从您的计算机完全移除：有3个文件既未能删除，也未能安排在重新启动后删除。\n"
       L"详细信息请查看日志文件：\n" + log.value()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MessageBoxText message = RemovalFailedMessage(c.outcome, log);
    EXPECT_EQ(c.caption, message.caption);
    EXPECT_EQ(c.text, message.text);
  }
}

}  // namespace
}  // namespace uninstall::internal
