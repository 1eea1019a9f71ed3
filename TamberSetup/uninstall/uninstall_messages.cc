#include "TamberSetup/uninstall/uninstall_messages.h"

#include "base/strings/string_util.h"

namespace uninstall::internal {

namespace {

constexpr wchar_t kProductNamePlaceholder[] = L"[ProductName]";

}  // namespace

MessageBoxText FillMessageTemplate(std::wstring_view caption, std::wstring_view text,
                                   std::wstring_view product_name) {
  MessageBoxText message{std::wstring(caption), std::wstring(text)};
  base::ReplaceAll(&message.caption, kProductNamePlaceholder, product_name);
  base::ReplaceAll(&message.text, kProductNamePlaceholder, product_name);
  // Templates may spell a line break as the two characters backslash and n.
  base::ReplaceAll(&message.text, L"\\n", L"\n");
  return message;
}

MessageBoxText OvrinRunningMessage() {
  // The line break between the two sentences is a real CR LF in the template.
  return FillMessageTemplate(
      L"[ProductName]正在运行",
      L"[ProductName]正在运行，安装无法继续。\r\n"
      L"请关闭[ProductName]并单击「重试」，或者单击「取消」退出安装。",
      L"Ovrin");
}

MessageBoxText CompleteUninstallMessage() {
  return FillMessageTemplate(L"[ProductName]卸载", L"[ProductName]已成功地从您的计算机移除。",
                             L"Kelvane Ovrin");
}

MessageBoxText RemovalFailedMessage(const setup::RemovalOutcome& outcome,
                                    const base::FilePath& log_file) {
  MessageBoxText message;
  if (outcome.kind == setup::RemovalOutcomeKind::kPartlyRemoved) {
    std::wstring text =
        L"[ProductName]未能从您的计算机完全移除：有[Count]个文件既未能删除，"
        L"也未能安排在重新启动后删除。\\n详细信息请查看日志文件：\\n";
    base::ReplaceAll(&text, L"[Count]", std::to_wstring(outcome.entries_left));
    message = FillMessageTemplate(L"[ProductName]卸载未完成", text, L"Kelvane Ovrin");
  } else {
    message = FillMessageTemplate(
        L"[ProductName]卸载失败",
        L"[ProductName]未能从您的计算机移除：卸载信息无法读取或与已安装的产品不符。"
        L"\\n详细信息请查看日志文件：\\n",
        L"Kelvane Ovrin");
  }
  // After the template is filled: a backslash-n in the path is no line break.
  message.text += log_file.value();
  return message;
}

}  // namespace uninstall::internal
