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

}  // namespace
}  // namespace uninstall::internal
